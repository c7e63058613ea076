/*
 * Carries out one request at a time on a TCP stream: it sends the framed PDU, then collects bytes
 * until a frame with the same transaction id turns up, and decodes that. Bytes beyond the current
 * frame stay buffered for the next call. Nothing here locks, so the owner has to serialise the
 * calls.
 */
#include "session.hpp"

#include <array>

namespace zq_modbus::client {

using zq_protocol::ProtocolError;
using zq_protocol::tcp::Clock;
using zq_protocol::tcp::Deadline;

std::expected<frame::Reply, ProtocolError> Session::request(const frame::Pdu& pdu,
                                                            std::uint16_t count,
                                                            Deadline deadline) {
    // Unsigned, so the number wraps from 65535 to 0.
    std::uint16_t transaction = next_transaction_++;
    auto sent = stream_.write_all(frame::encode_adu(transaction, unit_id_, pdu), deadline);
    if (!sent) return std::unexpected(sent.error());
    for (;;) {
        auto reply = next_frame(deadline);
        if (!reply) return std::unexpected(reply.error());
        if (reply->transaction_id != transaction) {
            // The answer to an earlier request that timed out: drop it and keep waiting.
            if (Clock::now() >= deadline) {
                return std::unexpected(ProtocolError::timeout("read timed out"));
            }
            continue;
        }
        // The PDU must not be empty: its first byte decides how the reply is decoded.
        auto function = static_cast<frame::FunctionCode>(pdu.front());
        auto decoded = frame::decode_reply(function, count, reply->pdu);
        if (!decoded) return std::unexpected(ProtocolError::protocol_violation(decoded.error()));
        return *decoded;
    }
}

std::expected<frame::Frame, ProtocolError> Session::next_frame(Deadline deadline) {
    for (;;) {
        auto taken = frame::take_frame(received_);
        if (!taken) {
            received_.clear();  // out of step: start afresh with whatever comes next
            return std::unexpected(ProtocolError::protocol_violation(taken.error()));
        }
        // The stream is read only when the buffer holds no whole frame.
        if (*taken) return std::move(**taken);
        std::array<std::uint8_t, 512> chunk{};
        auto got = stream_.read_some(chunk, deadline);
        if (!got) return std::unexpected(got.error());
        received_.insert(received_.end(), chunk.begin(), chunk.begin() + *got);
    }
}

std::expected<void, ProtocolError> Session::close() {
    received_.clear();
    if (!stream_.is_open()) return {};
    return stream_.shutdown();
}

}  // namespace zq_modbus::client
