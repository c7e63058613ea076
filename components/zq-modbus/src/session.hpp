#pragma once
// One Modbus TCP connection: numbers every request and takes only the reply that carries its
// number, so a reply that comes in after its request timed out is dropped, never taken for the
// answer to a later request. Bytes of a reply cut short by a time-out are kept, so the stream
// stays in step.

#include "zq_modbus/frame.hpp"

#include <zq_protocol/error.hpp>
#include <zq_protocol/tcp_stream.hpp>

#include <cstdint>
#include <expected>
#include <vector>

namespace zq_modbus::client {

class Session {
  public:
    Session(zq_protocol::tcp::TcpStream stream, std::uint8_t unit_id)
        : stream_(std::move(stream)), unit_id_(unit_id) {}

    // The reply to `pdu` (a request for `count` items), or a failure: kind Timeout when the
    // deadline passed, any other kind for transport and framing errors.
    std::expected<frame::Reply, zq_protocol::ProtocolError> request(
        const frame::Pdu& pdu, std::uint16_t count, zq_protocol::tcp::Deadline deadline);

    // Closing a session that is already closed is no error.
    std::expected<void, zq_protocol::ProtocolError> close();

  private:
    std::expected<frame::Frame, zq_protocol::ProtocolError> next_frame(
        zq_protocol::tcp::Deadline deadline);

    zq_protocol::tcp::TcpStream stream_;
    std::uint8_t unit_id_;
    std::uint16_t next_transaction_ = 1;
    std::vector<std::uint8_t> received_;
};

}  // namespace zq_modbus::client
