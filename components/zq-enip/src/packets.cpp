/*
 * Turns tags and values into request bytes and reply bytes back into values or error texts. A
 * request is built from the inside out: symbolic path, service head, type and data, then the
 * SendRRData items and the encapsulation header. Replies are taken apart in the opposite order,
 * and each parser checks the size before it reads a field, because the little-endian readers do no
 * checks themselves. Apart from the sender context counter, the functions share no changing state.
 */
#include <fmt/format.h>
#include <zq_enip/packets.hpp>

#include <algorithm>
#include <bit>

namespace zq_enip::packets {

using types::CipValue;

// Atomic because clients on different threads build headers at the same time; fetch_add gives each
// header its own number.
std::atomic<std::uint64_t> SENDER_CONTEXT_COUNTER{1};

namespace {

constexpr std::uint8_t read_tag = 0x4C;
constexpr std::uint8_t write_tag = 0x4D;
// A reply repeats the request's service code with this bit set: a read, 0x4C, is answered with
// 0xCC.
constexpr std::uint8_t reply_bit = 0x80;
constexpr std::uint8_t symbol_segment = 0x91;
// Texts are written with at most the 82 bytes of a controller's default STRING.
constexpr std::size_t string_capacity = 82;
constexpr std::size_t string_count_size = 2;

// Writes the lowest byte first: 0x1234 in two bytes becomes 34 12. Bits above the given width are
// dropped.
void put_le(Bytes& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Starts at the highest byte and shifts down to the lowest, so 34 12 gives 0x1234. The caller must
// have made sure that `at + bytes` lies within the input.
std::uint64_t le(ByteView in, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | in[at + i];
    return v;
}

std::uint16_t le16(ByteView in, std::size_t at) {
    return static_cast<std::uint16_t>(le(in, at, 2));
}
std::uint32_t le32(ByteView in, std::size_t at) {
    return static_cast<std::uint32_t>(le(in, at, 4));
}

// Bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(ByteView in) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        const std::uint8_t lead = in[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        int more = 0;
        // Four leads narrow this range: E0 and F0 to keep out overlong forms, ED to keep out
        // surrogates, and F4 to stay at or below U+10FFFF.
        std::uint8_t low = 0x80, high = 0xBF;  // range of the byte after the lead
        if (lead >= 0xC2 && lead <= 0xDF)
            more = 1;
        else if (lead == 0xE0)
            more = 2, low = 0xA0;
        else if (lead == 0xED)
            more = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            more = 2;
        else if (lead == 0xF0)
            more = 3, low = 0x90;
        else if (lead == 0xF4)
            more = 3, high = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3)
            more = 3;
        std::size_t end = i + 1;
        bool complete = more > 0;
        for (int k = 0; k < more; ++k, ++end) {
            // The byte that breaks a sequence is not consumed, since it may start a character of
            // its own. For E2 82 41 the loop stops at 41, E2 82 becomes one U+FFFD, and 41 is then
            // read as 'A'. A byte that cannot lead has more == 0 and is replaced alone.
            if (end >= in.size() || in[end] < (k == 0 ? low : 0x80) ||
                in[end] > (k == 0 ? high : 0xBF)) {
                complete = false;
                break;
            }
        }
        if (complete) {
            out.append(reinterpret_cast<const char*>(&in[i]), end - i);
        } else {
            out += "\xEF\xBF\xBD";
        }
        i = end;
    }
    return out;
}

// Byte 3 of a CIP reply is the size in words of the additional status that follows; its first
// word is the device's own code for what went wrong (0x2107 for a type mismatch, say).
std::string additional_status(ByteView reply) {
    const std::size_t words = reply.size() > 3 ? reply[3] : 0;
    if (words == 0) return "no additional status";
    // The first status word occupies bytes 4 and 5, so fewer than six bytes cannot hold it,
    // whatever count the reply claims.
    if (reply.size() < 6) return "additional status cut short";
    return fmt::format("additional status=0x{:04X}", le16(reply, 4));
}

std::string tag_error(std::string_view service, ByteView reply) {
    // Reads byte 2 unchecked; both callers have already required at least four bytes.
    return fmt::format("CIP {} Tag error: status=0x{:02X}, {}", service, reply[2],
                       additional_status(reply));
}

// Service code, path size in words, path.
Bytes tag_request_head(std::uint8_t service, std::string_view tag_name) {
    const Bytes path = build_symbolic_path(tag_name);
    // The path is padded to an even length, so the division loses nothing. "Speed" gives 2 + 5 + 1
    // = 8 bytes, which is 4 words.
    Bytes out{service, static_cast<std::uint8_t>(path.size() / 2)};
    out.insert(out.end(), path.begin(), path.end());
    return out;
}

}  // namespace

// The length field is written as the header gives it and is not derived from the payload, so the
// caller has to keep the two in agreement.
Bytes encode_enip_packet(const EnipHeader& header, ByteView payload) {
    Bytes out;
    out.reserve(header_size + payload.size());
    put_le(out, header.command, 2);
    put_le(out, header.length, 2);
    put_le(out, header.session_handle, 4);
    put_le(out, header.status, 4);
    put_le(out, header.sender_context, 8);
    put_le(out, header.options, 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes build_enip_header(std::uint16_t command, std::uint32_t session_handle, ByteView payload) {
    return encode_enip_packet(EnipHeader{.command = command,
                                         .length = static_cast<std::uint16_t>(payload.size()),
                                         .session_handle = session_handle,
                                         .status = 0,
                                         .sender_context = SENDER_CONTEXT_COUNTER.fetch_add(1),
                                         .options = 0},
                              payload);
}

// The fixed span size makes the 24 bytes a compile-time condition, so the offsets need no check.
// They must match the order in which encode_enip_packet writes the fields.
EnipHeader parse_enip_header(std::span<const std::uint8_t, header_size> bytes) {
    const ByteView in(bytes);
    return EnipHeader{.command = le16(in, 0),
                      .length = le16(in, 2),
                      .session_handle = le32(in, 4),
                      .status = le32(in, 8),
                      .sender_context = le(in, 12, 8),
                      .options = le32(in, 20)};
}

Bytes register_session_payload() {
    return {0x01, 0x00, 0x00, 0x00};
}

Bytes send_rr_data_payload(ByteView cip_request) {
    // With the size that follows, these 14 bytes put the request at offset 16. That is where
    // cip_reply_of looks for the data when the address item is empty.
    Bytes out{0, 0, 0, 0, 0, 0, 2, 0, 0x00, 0x00, 0, 0, 0xB2, 0x00};
    put_le(out, cip_request.size(), 2);
    out.insert(out.end(), cip_request.begin(), cip_request.end());
    return out;
}

// The address item's length at offset 10 moves everything after it. With length 0 the data length
// is at 14 and the data at 16; with length 4 they are at 18 and 20. Bytes after the data item are
// ignored. The result points into `body`, which must outlive it.
std::expected<ByteView, std::string> cip_reply_of(ByteView body) {
    if (body.size() < 12) return std::unexpected(std::string("SendRRData response too short"));
    const std::size_t address_len = le16(body, 10);
    if (body.size() < address_len + 16) {
        return std::unexpected(std::string("No data item in SendRRData response"));
    }
    const std::size_t data_len = le16(body, address_len + 14);
    if (body.size() < address_len + 16 + data_len) {
        return std::unexpected(std::string("Data item truncated in SendRRData response"));
    }
    return body.subspan(address_len + 16, data_len);
}

Bytes build_symbolic_path(std::string_view tag_name) {
    Bytes out{symbol_segment};
    // One byte holds a length up to 255. A longer name is marked by a 0 there, with the length in
    // the next two bytes.
    if (tag_name.size() < 256) {
        out.push_back(static_cast<std::uint8_t>(tag_name.size()));
    } else {
        out.push_back(0x00);
        put_le(out, tag_name.size(), 2);
    }
    out.insert(out.end(), tag_name.begin(), tag_name.end());
    // The part before the name is 2 or 4 bytes long, so only an odd name makes the path odd.
    if (tag_name.size() % 2 == 1) out.push_back(0x00);
    return out;
}

Bytes build_read_tag_request(std::string_view tag_name, std::uint16_t element_count) {
    Bytes out = tag_request_head(read_tag, tag_name);
    put_le(out, element_count, 2);
    return out;
}

Bytes build_write_tag_request(std::string_view tag_name, const CipValue& value,
                              std::uint16_t element_count) {
    // The element count is taken from the caller and not compared with the encoded data.
    const EncodedValue encoded = encode_cip_value(value);
    Bytes out = tag_request_head(write_tag, tag_name);
    put_le(out, encoded.type_code, 2);
    put_le(out, element_count, 2);
    out.insert(out.end(), encoded.data.begin(), encoded.data.end());
    return out;
}

std::expected<CipValue, std::string> parse_read_tag_response(ByteView reply) {
    if (reply.size() < 4) {
        return std::unexpected(fmt::format("Read tag response too short ({} bytes)", reply.size()));
    }
    if (reply[0] != (read_tag | reply_bit)) {
        return std::unexpected(fmt::format("Unexpected CIP service reply: 0x{:02X}", reply[0]));
    }
    // Status 0x06 is let through as well as 0, and the data that came with it is decoded. A write
    // reply is accepted with 0 alone.
    if (reply[2] != 0x00 && reply[2] != 0x06) {
        return std::unexpected(tag_error("Read", reply));
    }
    if (reply.size() < 6)
        return std::unexpected(std::string("Read tag response missing type/data"));
    // The type field takes bytes 4 and 5, of which the low one selects the decoding. A six-byte
    // reply passes an empty view, which decode_cip_value handles.
    return decode_cip_value(reply[4], reply.subspan(6));
}

std::expected<void, std::string> parse_write_tag_response(ByteView reply) {
    if (reply.size() < 4) return std::unexpected(std::string("Write tag response too short"));
    if (reply[0] != (write_tag | reply_bit)) {
        return std::unexpected(fmt::format("Unexpected CIP service reply: 0x{:02X}", reply[0]));
    }
    if (reply[2] != 0x00) {
        return std::unexpected(tag_error("Write", reply));
    }
    return {};
}

// std::visit picks the overload for the held alternative, so a new alternative in CipValue will
// not compile until it has one here. The one-byte types are filled up to four bytes.
EncodedValue encode_cip_value(const CipValue& value) {
    struct Encode {
        EncodedValue operator()(bool v) const {
            return {0xC1, {v ? std::uint8_t{0xFF} : std::uint8_t{0}, 0, 0, 0}};
        }
        EncodedValue operator()(std::int8_t v) const {
            return {0xC2, {static_cast<std::uint8_t>(v), 0, 0, 0}};
        }
        EncodedValue operator()(std::int16_t v) const {
            return number(0xC3, static_cast<std::uint16_t>(v), 2);
        }
        EncodedValue operator()(std::int32_t v) const {
            return number(0xC4, static_cast<std::uint32_t>(v), 4);
        }
        EncodedValue operator()(float v) const {
            // The float's bit pattern is sent, not a converted number: 1.0f is 0x3F800000 and goes
            // out as 00 00 80 3F.
            return number(0xCA, std::bit_cast<std::uint32_t>(v), 4);
        }
        // The CIP elementary STRING: a 16-bit count, then that many bytes.
        EncodedValue operator()(const std::string& v) const {
            // The limit counts bytes, not characters, and the count written is that of the
            // shortened text: a 100-byte string goes out as count 82 and 82 bytes.
            const std::size_t length = std::min(v.size(), string_capacity);
            EncodedValue out{0xD0, {}};
            put_le(out.data, length, string_count_size);
            out.data.insert(out.data.end(), v.begin(),
                            v.begin() + static_cast<std::ptrdiff_t>(length));
            return out;
        }
        EncodedValue operator()(const std::vector<std::uint8_t>& v) const {
            // Raw bytes go out under the DWORD code and are filled with zeros to at least four: 01
            // 02 becomes 01 02 00 00. Longer data is kept whole.
            EncodedValue out{0xD3, v};
            if (out.data.size() < 4) out.data.resize(4, 0);
            return out;
        }
        static EncodedValue number(std::uint8_t code, std::uint64_t bits, int bytes) {
            EncodedValue out{code, {}};
            put_le(out.data, bits, bytes);
            return out;
        }
    };
    return std::visit(Encode{}, value);
}

std::expected<CipValue, std::string> decode_cip_value(std::uint8_t type_code, ByteView data) {
    struct Need {
        std::uint8_t code;
        std::size_t bytes;
        std::string_view message;
    };
    // These minimum sizes are what allows the switch below to index without checks, so a new case
    // that reads data needs a row here. A code without a row has no minimum.
    static constexpr Need needs[] = {
        {0xC1, 1, "No data for BOOL"},
        {0xC2, 1, "No data for SINT"},
        {0xC3, 2, "Not enough data for INT"},
        {0xC4, 4, "Not enough data for DINT"},
        {0xC5, 8, "Not enough data for LINT"},
        {0xCA, 4, "Not enough data for REAL"},
        {0xD0, string_count_size, "Not enough data for STRING header"},
        {0xD3, 4, "Not enough data for DWORD"},
    };
    for (const Need& need : needs) {
        if (need.code == type_code && data.size() < need.bytes) {
            return std::unexpected(std::string(need.message));
        }
    }
    switch (type_code) {
        case 0xC1:
            return data[0] != 0;
        case 0xC2:
            return static_cast<std::int8_t>(data[0]);
        case 0xC3:
            return static_cast<std::int16_t>(le16(data, 0));
        case 0xC4:
            return static_cast<std::int32_t>(le32(data, 0));
        case 0xC5:
            // CipValue has no 64-bit alternative, so the eight bytes are handed on raw, still in
            // wire order.
            return Bytes(data.begin(), data.begin() + 8);
        case 0xCA:
            return std::bit_cast<float>(le32(data, 0));
        case 0xD0: {
            const std::size_t length = le16(data, 0);
            const ByteView text = data.subspan(string_count_size);
            // The table only ensured that the count itself is there; the count is the peer's claim
            // and has to be compared with the bytes that came. Bytes beyond it are ignored.
            if (length > text.size()) {
                return std::unexpected(fmt::format("STRING length {} exceeds the {} bytes of data",
                                                   length, text.size()));
            }
            return utf8_lossy(text.first(length));
        }
        case 0xD3:
            return Bytes(data.begin(), data.begin() + 4);
        default:
            // An unknown type is not an error: its data is returned as it came, even when empty.
            return Bytes(data.begin(), data.end());
    }
}

}  // namespace zq_enip::packets
