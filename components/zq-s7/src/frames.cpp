/*
 * Turns S7 jobs into bytes and replies back into values, keeping no state between calls. Builders
 * start from a common job header whose length fields must match what is appended after it. Parsers
 * first pass the reply through a shared header check, which makes the fixed offsets readable, and
 * then find the data area from the parameter length the reply states. Item faults are handled
 * apart from header errors: a read puts a zero in the item's place, a write fails.
 */
#include <fmt/format.h>
#include <zq_s7/frames.hpp>

#include <algorithm>
#include <bit>
#include <cstring>

namespace zq_s7::client {

using types::S7DataType;
using types::S7Tag;
using types::S7Value;

namespace {

constexpr std::uint8_t protocol_id = 0x32;
constexpr std::uint8_t job = 0x01;
// Two bytes longer than the 10-byte job header, because a reply adds an error word at offset 10.
constexpr std::size_t header_size = 12;  // of an acknowledge-data PDU
constexpr std::uint8_t read_var = 0x04;
constexpr std::uint8_t write_var = 0x05;
constexpr std::uint8_t setup_comm = 0xF0;
constexpr std::uint8_t item_ok = 0xFF;

void put_be16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Does no range check; the caller must know that at + 1 lies inside the view.
std::uint16_t be16(ByteView in, std::size_t at) {
    return static_cast<std::uint16_t>(in[at] << 8 | in[at + 1]);
}

std::uint32_t be32(ByteView in, std::size_t at) {
    return std::uint32_t{be16(in, at)} << 16 | be16(in, at + 2);
}

// Job header: protocol id, job, reserved, reference, parameter and data lengths.
Bytes job_header(std::uint16_t pdu_ref, std::size_t param_len, std::size_t data_len) {
    Bytes out{protocol_id, job, 0x00, 0x00};
    put_be16(out, pdu_ref);
    put_be16(out, static_cast<std::uint16_t>(param_len));
    put_be16(out, static_cast<std::uint16_t>(data_len));
    return out;
}

// Appends exactly 12 bytes, which the parameter lengths of both request builders count on. The
// second byte, 0x0A, is the number of bytes after it.
void put_request_item(Bytes& out, const S7Tag& tag) {
    // The address is in bits: start 5 with bit 0 gives 40, sent as 00 00 28. Even start 65535
    // stays within the three bytes sent, but not within 16 bits, hence the wider type.
    const std::uint32_t address = std::uint32_t{tag.start} * 8 + tag.bit;
    out.insert(out.end(), {0x12, 0x0A, 0x10, types::transport_size(tag.data_type)});
    // A Bit item asks for one element whatever the tag's count says.
    put_be16(out, tag.data_type == S7DataType::Bit ? 1 : tag.count);
    put_be16(out, tag.db_number);
    out.push_back(types::area_code(tag.area));
    out.push_back(static_cast<std::uint8_t>(address >> 16));
    out.push_back(static_cast<std::uint8_t>(address >> 8));
    out.push_back(static_cast<std::uint8_t>(address));
}

// Data item lengths count bits for these transport sizes and bytes for the others.
std::size_t data_bytes(std::uint8_t transport, std::uint16_t length) {
    const bool in_bits = transport == 0x03 || transport == 0x04 || transport == 0x05;
    // Bit counts round up to whole bytes: 16 bits make 2 bytes, and a single bit still takes 1.
    return in_bits ? (std::size_t{length} + 7) / 8 : length;
}

// Decodes the first element and ignores further bytes. Data too short for the type gives zero in
// that type's own alternative, so the caller still finds the kind of value it asked for.
S7Value decode_value(S7DataType type, ByteView data) {
    switch (type) {
        case S7DataType::Bit:
            return !data.empty() && (data[0] & 1) != 0;
        case S7DataType::Byte:
            return data.empty() ? std::uint8_t{0} : data[0];
        case S7DataType::Word:
            return data.size() < 2 ? std::uint16_t{0} : be16(data, 0);
        case S7DataType::Dint:
            return data.size() < 4 ? std::int32_t{0} : static_cast<std::int32_t>(be32(data, 0));
        case S7DataType::Real:
            return data.size() < 4 ? 0.0f : std::bit_cast<float>(be32(data, 0));
    }
    return std::uint8_t{0};
}

// The alternative held by the value decides the width, not any tag. Signed and float values keep
// their bit pattern: -2 becomes FF FF FF FE and 1.0 becomes 3F 80 00 00.
Bytes value_bytes(const S7Value& value) {
    struct Encode {
        Bytes operator()(bool v) const { return {static_cast<std::uint8_t>(v ? 1 : 0)}; }
        Bytes operator()(std::uint8_t v) const { return {v}; }
        Bytes operator()(std::uint16_t v) const {
            Bytes out;
            put_be16(out, v);
            return out;
        }
        Bytes operator()(std::int32_t v) const { return (*this)(std::bit_cast<std::uint32_t>(v)); }
        Bytes operator()(float v) const { return (*this)(std::bit_cast<std::uint32_t>(v)); }
        Bytes operator()(std::uint32_t v) const {
            Bytes out;
            put_be16(out, static_cast<std::uint16_t>(v >> 16));
            put_be16(out, static_cast<std::uint16_t>(v));
            return out;
        }
    };
    return std::visit(Encode{}, value);
}

// The checks every acknowledge-data reply starts with.
std::expected<void, std::string> check_ack_header(ByteView pdu, std::size_t min_size,
                                                  std::string_view too_short,
                                                  std::string_view error_name) {
    // Has to come first, and min_size must be at least 12, because the error word at offsets 10
    // and 11 is read without a further check.
    if (pdu.size() < min_size) return std::unexpected(std::string(too_short));
    if (pdu[0] != protocol_id) {
        return std::unexpected(fmt::format("Invalid S7 protocol ID: 0x{:02X}", pdu[0]));
    }
    if (const std::uint16_t error = be16(pdu, 10); error != 0) {
        return std::unexpected(fmt::format("{} error: 0x{:04X}", error_name, error));
    }
    return {};
}

}  // namespace

Bytes build_cotp_cr(std::uint8_t rack, std::uint8_t slot) {
    // Rack and slot share the low byte, with the slot in its lower five bits: rack 0, slot 2 gives
    // 0x0102 and rack 1, slot 1 gives 0x0121.
    const auto remote_tsap = static_cast<std::uint16_t>(0x0100 + rack * 32 + slot);
    // The literal lengths describe the finished frame: 22 bytes in total, and 0x11, or 17, after
    // the COTP length byte. Adding or dropping a byte means changing both.
    Bytes out{tpkt_version, 0x00, 0x00, 22,   0x11, 0xE0, 0x00, 0x00, 0x00,
              0x01,         0x00, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02};
    put_be16(out, remote_tsap);
    out.insert(out.end(), {0xC0, 0x01, 0x0A});
    return out;
}

std::expected<void, std::string> check_cotp_cc(ByteView cotp_payload) {
    if (cotp_payload.size() >= 6 && cotp_payload[1] == 0xD0) return {};
    // Cut to six bytes at most, so the message stays short and a shorter payload is not overrun.
    const auto shown = cotp_payload.first(std::min<std::size_t>(cotp_payload.size(), 6));
    return std::unexpected(fmt::format("Expected COTP CC, got: [{:02X}]", fmt::join(shown, ", ")));
}

Bytes frame_s7_pdu(ByteView pdu) {
    // The 7 is 4 bytes of TPKT header plus the 3 of COTP data header; the sum must fit the 16-bit
    // length field.
    const auto total = static_cast<std::uint16_t>(pdu.size() + 7);
    Bytes out{tpkt_version, 0x00};
    put_be16(out, total);
    out.insert(out.end(), {0x02, 0xF0, 0x80});
    out.insert(out.end(), pdu.begin(), pdu.end());
    return out;
}

// The result points into the caller's buffer and must not outlive it. A payload of exactly 3 bytes
// gives an empty PDU, which the parsers refuse as too short.
std::expected<ByteView, std::string> s7_pdu_of(ByteView cotp_payload) {
    if (cotp_payload.size() < 3) return std::unexpected(std::string("S7 COTP payload too short"));
    return cotp_payload.subspan(3);
}

Bytes build_s7_setup_comm(std::uint16_t pdu_ref) {
    // The 8 parameter bytes are the function code, a zero and the three 16-bit numbers below.
    Bytes out = job_header(pdu_ref, 8, 0);
    out.insert(out.end(), {setup_comm, 0x00});
    put_be16(out, 960);
    put_be16(out, 960);
    put_be16(out, 480);
    return out;
}

std::expected<std::uint16_t, std::string> parse_setup_comm_response(ByteView pdu) {
    const auto too_short = fmt::format("Setup Comm response too short: {} bytes", pdu.size());
    if (auto ok = check_ack_header(pdu, 17, too_short, "S7 Setup Comm"); !ok) {
        return std::unexpected(ok.error());
    }
    // The size sits at offsets 18 and 19, so a reply of 17 to 19 bytes passes the check above
    // without carrying it and falls back to 480.
    if (pdu.size() < 20) return 480;
    const std::uint16_t offered = be16(pdu, 18);
    // Zero also falls back to 480, and larger offers are capped at the 960 that was requested.
    // Bytes 00 F0 give 240.
    return offered == 0 ? std::uint16_t{480} : std::min<std::uint16_t>(offered, 960);
}

Bytes build_read_var_request(std::uint16_t pdu_ref, std::span<const S7Tag> tags) {
    Bytes out = job_header(pdu_ref, 2 + 12 * tags.size(), 0);
    out.push_back(read_var);
    out.push_back(static_cast<std::uint8_t>(tags.size()));
    for (const S7Tag& tag : tags) put_request_item(out, tag);
    return out;
}

// Walks the data items in step with the tags, since the reply does not say which tag an item
// belongs to. With parameters 04 01 the data starts at offset 14; an item FF 04 00 10 12 34 then
// has 2 data bytes and moves the position to 20.
std::expected<std::vector<S7Value>, std::string> parse_read_var_response(
    ByteView pdu, std::span<const S7Tag> tags) {
    if (auto ok = check_ack_header(pdu, 17, "S7 Read Var response too short", "S7 Read Var"); !ok) {
        return std::unexpected(ok.error());
    }
    const std::size_t param_len = be16(pdu, 6);
    if (pdu.size() < header_size + param_len + 1) {
        return std::unexpected(std::string("S7 Read Var response data area too short"));
    }
    std::vector<S7Value> values;
    std::size_t pos = header_size + param_len;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        // Also catches a position that a refused item's stated length pushed past the end, before
        // the subtraction below could wrap around.
        if (pos >= pdu.size()) {
            values.resize(tags.size(), std::uint8_t{0});
            break;
        }
        const std::size_t left = pdu.size() - pos;
        // With fewer than 4 bytes left there is no complete item header to read a length from.
        const std::size_t length = left < 4 ? 0 : data_bytes(pdu[pos + 1], be16(pdu, pos + 2));
        // The placeholder is a Byte even for a Word or Real tag, so its alternative can differ
        // from the tag's type. A refusal cut down to its bare code advances by that one byte.
        if (pdu[pos] != item_ok) {
            values.emplace_back(std::uint8_t{0});
            pos += left < 4 ? 1 : 4 + length;
            continue;
        }
        // An item that breaks off ends the walk, so the result can be shorter than the tag list.
        if (left < 4 || left - 4 < length) {
            values.emplace_back(std::uint8_t{0});
            break;
        }
        values.push_back(decode_value(tags[i].data_type, pdu.subspan(pos + 4, length)));
        pos += 4 + length;
        // Odd-sized data is followed by a fill byte unless it is the last item. A Byte item takes
        // 5 bytes, and the next one starts 6 further on.
        if (length % 2 == 1 && i + 1 < tags.size()) ++pos;
    }
    return values;
}

// The data bytes follow the value while the transport code follows the tag, so the two types must
// agree; S7Client::write checks that before calling.
Bytes build_write_var_request(std::uint16_t pdu_ref, const S7Tag& tag, const S7Value& value) {
    const Bytes data = value_bytes(value);
    Bytes out = job_header(pdu_ref, 14, 4 + data.size());
    out.insert(out.end(), {write_var, 0x01});
    put_request_item(out, tag);
    // The default suits Byte, Word and Dint, whose length is given in bits: a Word sends 16. A Bit
    // sends length 1 with one data byte, and a Real sends its length in bytes, 4.
    std::uint8_t transport = 0x04;
    auto length = static_cast<std::uint16_t>(data.size() * 8);
    if (tag.data_type == S7DataType::Bit) {
        transport = 0x03;
        length = 1;
    } else if (tag.data_type == S7DataType::Real) {
        transport = 0x07;
        length = static_cast<std::uint16_t>(data.size());
    }
    out.insert(out.end(), {0x00, transport});
    put_be16(out, length);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::expected<void, std::string> parse_write_var_response(ByteView pdu) {
    if (auto ok =
            check_ack_header(pdu, header_size, "S7 Write Var response too short", "S7 Write Var");
        !ok) {
        return ok;
    }
    // The header only says the job ran; whether the PLC took the item is its return code.
    const std::size_t item_at = header_size + be16(pdu, 6);
    if (pdu.size() <= item_at)
        return std::unexpected(std::string("S7 Write Var response too short"));
    if (pdu[item_at] != item_ok) {
        return std::unexpected(fmt::format("S7 Write Var item error: 0x{:02X}", pdu[item_at]));
    }
    return {};
}

}  // namespace zq_s7::client
