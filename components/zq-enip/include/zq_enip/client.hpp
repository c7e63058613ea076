#pragma once
// The EtherNet/IP session (EthernetIpClient) and the protocol client over it (EnipClient): one TCP
// connection, one registered session, one request on the wire at a time.

#include <zq_enip/packets.hpp>
#include <zq_enip/types.hpp>
#include <zq_protocol/error.hpp>
#include <zq_protocol/tcp_stream.hpp>

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zq_enip::client {

using packets::Bytes;
using packets::ByteView;
using zq_protocol::ProtocolError;
using zq_protocol::tcp::Deadline;

inline constexpr std::chrono::seconds step_timeout{5};

// The session's errors are texts; whether the step ran out of time decides the caller's kind.
struct SessionError {
    std::string text;
    bool timed_out = false;
};

class EthernetIpClient {
  public:
    EthernetIpClient(std::string host, std::uint16_t port);
    EthernetIpClient(const EthernetIpClient&) = delete;
    EthernetIpClient& operator=(const EthernetIpClient&) = delete;

    // TCP connect and RegisterSession.
    std::expected<void, SessionError> connect(Deadline deadline);
    // One SendRRData exchange; the CIP reply.
    std::expected<Bytes, SessionError> send_rr_data(ByteView cip_request, Deadline deadline);
    std::expected<types::CipValue, SessionError> read_tag(const std::string& name,
                                                          std::uint16_t element_count,
                                                          Deadline deadline);
    std::expected<void, SessionError> write_tag(const std::string& name,
                                                const types::CipValue& value,
                                                std::uint16_t element_count, Deadline deadline);
    // UnRegisterSession (unchecked) and close.
    void disconnect();

    // Every packet sent or received from now on is also handed to `sender`.
    void set_packet_sender(types::PacketSender sender) { packet_sender_ = std::move(sender); }
    const std::string& address() const { return address_; }
    std::uint32_t session_handle() const { return session_handle_; }

  private:
    void emit_packet(types::Direction direction, std::uint16_t command,
                     std::uint32_t session_handle, ByteView packet) const;
    std::expected<void, SessionError> reopen(Deadline deadline);

    std::optional<zq_protocol::tcp::TcpStream> stream_;
    std::string host_;
    std::uint16_t port_;
    std::string address_;
    std::optional<types::PacketSender> packet_sender_;
    std::uint32_t session_handle_ = 0;
    // Set while an exchange is under way; still set afterwards when the exchange broke off
    // mid-reply, so the stream is at an unknown place and the next exchange starts afresh.
    bool out_of_step_ = false;
};

class EnipClient {
  public:
    EnipClient(std::string host, std::uint16_t port) : session_(std::move(host), port) {}

    std::expected<void, ProtocolError> connect();
    // One value per tag, in tag order, or the first failure.
    std::expected<std::vector<types::CipValue>, ProtocolError> read(
        std::span<const types::CipTag> tags);
    std::expected<void, ProtocolError> write(const types::CipTag& tag,
                                             const types::CipValue& value);
    void disconnect();

    void set_packet_sender(types::PacketSender sender);

  private:
    std::mutex mutex_;
    EthernetIpClient session_;
};

}  // namespace zq_enip::client
