#pragma once
// One secure channel over TCP: the Hello/Acknowledge handshake, the OpenSecureChannel exchange
// with token renewal, and request/response exchanges of message bodies split into chunks as the
// server's buffer size demands, signed and encrypted as its ChannelSecurity demands. Every chunk
// the server sends must carry the sequence number after the one before, so a replayed or dropped
// chunk ends the channel.
//
//   auto channel = SecureChannel::open("opc.tcp://127.0.0.1:4840/", 3'600'000, deadline);
//   auto header = channel->next_header(NodeId{}, deadline);
//   auto reply = channel->exchange(encode_read_request(header, request), deadline);
//
// A transport failure (time-out, closed connection, malformed or forged chunk) breaks the channel:
// the framing can no longer be trusted, so every later exchange fails with BadConnectionClosed. Not
// internally synchronised: one caller at a time.

#include "zq_opcua/ua/channel_security.hpp"
#include "zq_opcua/ua/framing.hpp"
#include "zq_opcua/ua/services.hpp"

#include <zq_protocol/tcp_stream.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zq_opcua::ua {

using zq_protocol::tcp::Clock;
using zq_protocol::tcp::Deadline;

class SecureChannel {
  public:
    static std::expected<SecureChannel, UaError> open(const std::string& endpoint_url,
                                                      std::uint32_t requested_lifetime_ms,
                                                      Deadline deadline,
                                                      ChannelSecurity security = ChannelSecurity{});

    // A request header with the next request handle and a time-out hint up to the deadline.
    RequestHeader next_header(const NodeId& authentication_token, Deadline deadline);

    // Sends one request body and answers the body of its response.
    std::expected<std::vector<std::uint8_t>, UaError> exchange(std::span<const std::uint8_t> body,
                                                               Deadline deadline);

    // Asks for a new token once three quarters of the current one's lifetime have passed.
    bool renewal_due(Clock::time_point now) const;
    std::expected<void, UaError> renew(Deadline deadline);
    const ChannelToken& token() const { return token_; }

    // Sends CloseSecureChannel (without waiting for anything) and closes the connection.
    void close(Deadline deadline);

  private:
    SecureChannel(zq_protocol::tcp::TcpStream stream, ChannelSecurity security)
        : stream_(std::move(stream)), security_(std::move(security)) {}

    std::expected<void, UaError> handshake(const std::string& endpoint_url, Deadline deadline);
    std::expected<void, UaError> open_channel(ChannelRequestType type, Deadline deadline);
    std::expected<void, UaError> send(MessageKind kind, std::span<const std::uint8_t> body,
                                      std::uint32_t request_id, Deadline deadline);
    std::expected<std::vector<std::uint8_t>, UaError> receive(MessageKind kind,
                                                              std::uint32_t request_id,
                                                              Deadline deadline);
    // One whole chunk: its header and all its bytes, the header's included.
    std::expected<std::pair<ChunkHeader, std::vector<std::uint8_t>>, UaError> read_chunk(
        Deadline deadline);
    // The server's Error message, after which it closes the connection.
    UaError server_error(std::span<const std::uint8_t> body);
    UaError broken(UaError error);
    UaError transport_failure(const zq_protocol::ProtocolError& error);

    // Whether a received sequence number follows the one before.
    bool in_sequence(std::uint32_t sequence_number);

    zq_protocol::tcp::TcpStream stream_;
    ChannelSecurity security_;
    std::optional<std::uint32_t> received_sequence_;
    TransportLimits server_limits_;
    ChannelToken token_;
    Clock::time_point token_issued_at_;
    std::uint32_t requested_lifetime_ms_ = 0;
    std::uint32_t sequence_number_ = 0;
    std::uint32_t request_id_ = 0;
    std::uint32_t request_handle_ = 0;
    bool broken_ = false;
};

}  // namespace zq_opcua::ua
