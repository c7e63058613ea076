#pragma once
// The S7 session: one ISO-on-TCP connection that carries the frames of frames.hpp, one
// exchange at a time. Every exchange, and the connect as a whole, ends within exchange_timeout.

#include <zq_protocol/error.hpp>
#include <zq_protocol/tcp_stream.hpp>
#include <zq_s7/frames.hpp>
#include <zq_s7/types.hpp>

#include <atomic>
#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace zq_s7::client {

using zq_protocol::ProtocolError;

inline constexpr std::chrono::seconds exchange_timeout{5};

// Writes one frame around the PDU; fails with "Failed to send S7 data".
std::expected<void, std::string> send_s7(zq_protocol::tcp::TcpStream& stream, ByteView pdu,
                                         zq_protocol::tcp::Deadline deadline);
// Reads one frame and returns the S7 PDU inside it (ReadFailed on any fault).
std::expected<Bytes, ProtocolError> read_s7_response(zq_protocol::tcp::TcpStream& stream,
                                                     zq_protocol::tcp::Deadline deadline);

class S7Client {
  public:
    S7Client() = default;
    S7Client(const S7Client&) = delete;
    S7Client& operator=(const S7Client&) = delete;

    // Connection request, confirm and Setup Communication; failures are ConnectionFailed.
    std::expected<void, ProtocolError> connect(const types::S7Config& config);
    // One Read Var exchange for all tags; an empty list sends nothing.
    std::expected<std::vector<types::S7Value>, ProtocolError> read(
        std::span<const types::S7Tag> tags);
    // One Write Var exchange for one item; the value's alternative must be the item's data type.
    std::expected<void, ProtocolError> write(const types::S7Tag& tag, const types::S7Value& value);
    // Closes the connection without any goodbye on the wire.
    void disconnect();

    std::optional<std::uint16_t> pdu_size() const;

  private:
    struct Inner {
        zq_protocol::tcp::TcpStream stream;
        std::uint16_t pdu_size;
        std::atomic<std::uint16_t> pdu_ref;
    };
    // Sends a job and reads its reply; a transport fault leaves the stream at an unknown
    // position, so it is closed and later exchanges fail at sending.
    std::expected<Bytes, ProtocolError> exchange(ByteView job, ProtocolError (*fault)(std::string));

    mutable std::mutex mutex_;
    std::optional<Inner> inner_;
};

}  // namespace zq_s7::client
