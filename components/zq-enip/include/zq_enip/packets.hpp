#pragma once
// EtherNet/IP encapsulation and CIP Read Tag / Write Tag, packet by packet: pure builders and
// parsers over bytes (the header builder alone advances the process-wide sender context).
// Multi-byte fields are little-endian.

#include <zq_enip/types.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zq_enip::packets {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint16_t register_session_command = 0x0065;
inline constexpr std::uint16_t un_register_session_command = 0x0066;
inline constexpr std::uint16_t send_rr_data_command = 0x006F;
inline constexpr std::size_t header_size = 24;

// Sender context of the next header built anywhere in the process.
extern std::atomic<std::uint64_t> SENDER_CONTEXT_COUNTER;

struct EnipHeader {
    std::uint16_t command = 0;
    std::uint16_t length = 0;
    std::uint32_t session_handle = 0;
    std::uint32_t status = 0;
    std::uint64_t sender_context = 0;
    std::uint32_t options = 0;
};

// Header (taking the next sender context) followed by the payload.
Bytes build_enip_header(std::uint16_t command, std::uint32_t session_handle, ByteView payload);
// The same with a given header; what a peer answers with.
Bytes encode_enip_packet(const EnipHeader& header, ByteView payload);
EnipHeader parse_enip_header(std::span<const std::uint8_t, header_size> bytes);

// Protocol version 1, no options.
Bytes register_session_payload();
// Command-specific data of SendRRData: a null address item and an unconnected data item.
Bytes send_rr_data_payload(ByteView cip_request);
// The CIP reply inside a SendRRData reply body (the data item after the address item).
std::expected<ByteView, std::string> cip_reply_of(ByteView body);

Bytes build_symbolic_path(std::string_view tag_name);
Bytes build_read_tag_request(std::string_view tag_name, std::uint16_t element_count);
Bytes build_write_tag_request(std::string_view tag_name, const types::CipValue& value,
                              std::uint16_t element_count);
std::expected<types::CipValue, std::string> parse_read_tag_response(ByteView reply);
std::expected<void, std::string> parse_write_tag_response(ByteView reply);

struct EncodedValue {
    std::uint8_t type_code = 0;
    Bytes data;
};
EncodedValue encode_cip_value(const types::CipValue& value);
std::expected<types::CipValue, std::string> decode_cip_value(std::uint8_t type_code, ByteView data);

}  // namespace zq_enip::packets
