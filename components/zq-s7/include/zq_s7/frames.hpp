#pragma once
// S7comm over ISO-on-TCP, frame by frame: pure builders and parsers over bytes. The session in
// client.hpp only moves these frames over a socket. Multi-byte numbers are big-endian.

#include <zq_s7/types.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zq_s7::client {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t tpkt_header_size = 4;
inline constexpr std::uint8_t tpkt_version = 3;

// The whole 22-byte TPKT + COTP connection request for the PLC in `rack` and `slot`.
Bytes build_cotp_cr(std::uint8_t rack, std::uint8_t slot);

// The confirm's TPKT payload must be a COTP connection confirm; nothing else of it matters.
std::expected<void, std::string> check_cotp_cc(ByteView cotp_payload);

// One frame around an S7 PDU: TPKT header, COTP data header, the PDU.
Bytes frame_s7_pdu(ByteView pdu);

// The S7 PDU inside the TPKT payload of a data frame (after the 3-byte COTP data header).
std::expected<ByteView, std::string> s7_pdu_of(ByteView cotp_payload);

Bytes build_s7_setup_comm(std::uint16_t pdu_ref);
// The agreed PDU size.
std::expected<std::uint16_t, std::string> parse_setup_comm_response(ByteView pdu);

Bytes build_read_var_request(std::uint16_t pdu_ref, std::span<const types::S7Tag> tags);
// One value per tag while the reply lasts; refused items read as Byte 0.
std::expected<std::vector<types::S7Value>, std::string> parse_read_var_response(
    ByteView pdu, std::span<const types::S7Tag> tags);

Bytes build_write_var_request(std::uint16_t pdu_ref, const types::S7Tag& tag,
                              const types::S7Value& value);
std::expected<void, std::string> parse_write_var_response(ByteView pdu);

}  // namespace zq_s7::client
