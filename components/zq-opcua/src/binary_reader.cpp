/*
 * Reads OPC UA binary values from front to back over a borrowed byte span. Fixed-size reads and
 * string contents go through raw(), which checks the bounds and moves the position. Failure is
 * sticky: after it reads yield zeros and empty values, so a caller can decode a whole structure
 * and check once at the end. Values that are not kept must still be walked field by field, because
 * the position of the next field depends on it.
 */
#include "zq_opcua/ua/binary_reader.hpp"

#include <bit>

namespace zq_opcua::ua {

// The lowest byte comes first: 10 27 gives 0x10 | 0x27 << 8 = 0x2710, or 10000. count must be 1 to
// 8 to fit the result.
std::uint64_t BinaryReader::little_endian(int count) {
    auto bytes = raw(static_cast<std::size_t>(count));
    if (bytes.empty()) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i) v |= std::uint64_t{bytes[i]} << (8 * i);
    return v;
}

float BinaryReader::f32() {
    return std::bit_cast<float>(u32());
}

double BinaryReader::f64() {
    return std::bit_cast<double>(u64());
}

std::span<const std::uint8_t> BinaryReader::raw(std::size_t count) {
    // Comparing with the bytes left, instead of adding count to pos_, cannot overflow; pos_ never
    // exceeds the size. A count of zero succeeds with an empty span, so emptiness alone does not
    // prove failure.
    if (!ok_ || count > bytes_.size() - pos_) {
        fail();
        return {};
    }
    // A view into the input, valid as long as the input buffer is.
    auto bytes = bytes_.subspan(pos_, count);
    pos_ += count;
    return bytes;
}

std::string BinaryReader::string() {
    auto length = i32();
    // A length of -1 encodes null, which becomes an empty string here. The test also keeps a
    // negative length from turning into a huge size_t.
    if (length <= 0) return {};
    auto bytes = raw(static_cast<std::size_t>(length));
    return {bytes.begin(), bytes.end()};
}

ByteString BinaryReader::byte_string() {
    auto length = i32();
    if (length <= 0) return {};
    auto bytes = raw(static_cast<std::size_t>(length));
    return {bytes.begin(), bytes.end()};
}

std::size_t BinaryReader::array_length(std::size_t min_element_size) {
    auto length = i32();
    if (length <= 0) return 0;
    auto count = static_cast<std::size_t>(length);
    // Bounds the count by what the input could hold before a caller loops or reserves: with 100
    // bytes left and elements of at least 4 bytes, 25 pass and 26 fail. min_element_size must not
    // be zero.
    if (count > remaining() / min_element_size) {
        fail();
        return 0;
    }
    return count;
}

NodeId BinaryReader::node_id_body(std::uint8_t encoding) {
    NodeId id;
    switch (encoding) {
        case 0x00:
            id.identifier = std::uint32_t{u8()};
            break;
        case 0x01:
            // This form has a one-byte namespace and a two-byte id: 01 02 E9 03 is namespace 2, id
            // 1001.
            id.namespace_index = u8();
            id.identifier = std::uint32_t{u16()};
            break;
        case 0x02:
            id.namespace_index = u16();
            id.identifier = u32();
            break;
        case 0x03:
            id.namespace_index = u16();
            id.identifier = string();
            break;
        case 0x04: {
            id.namespace_index = u16();
            Guid guid{};
            auto bytes = raw(guid.size());
            // The bytes are kept in wire order; after a failed read the guid stays all zero.
            if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), guid.begin());
            id.identifier = guid;
            break;
        }
        case 0x05:
            id.namespace_index = u16();
            id.identifier = OpaqueId{byte_string()};
            break;
        default:
            // The length of an unknown form is unknown too, so reading cannot resume behind it.
            fail();
    }
    return id;
}

NodeId BinaryReader::node_id() {
    // The encoding goes in unmasked, so the flag bits of an expanded id are rejected here as an
    // unknown form.
    return node_id_body(u8());
}

NodeId BinaryReader::expanded_node_id() {
    auto encoding = u8();
    // The two top bits flag the optional trailing fields, which are read to keep the position but
    // not returned.
    auto id = node_id_body(encoding & 0x3F);
    if (encoding & 0x80) string();  // namespace URI
    if (encoding & 0x40) u32();     // server index
    return id;
}

LocalizedText BinaryReader::localized_text() {
    LocalizedText text;
    auto mask = u8();
    if (mask & 0x01) text.locale = string();
    if (mask & 0x02) text.text = string();
    return text;
}

void BinaryReader::skip_extension_object() {
    expanded_node_id();
    auto encoding = u8();
    // Both kinds of body carry an Int32 length, so neither has to be understood to be passed over.
    if (encoding == 0x01 || encoding == 0x02)
        byte_string();  // binary or XML body
    else if (encoding != 0x00)
        fail();
}

void BinaryReader::skip_diagnostic_info() {
    Nesting nesting(*this);
    auto mask = u8();
    // Symbolic id, namespace URI, localized text and locale are Int32 indexes.
    for (std::uint8_t bit : {0x01, 0x02, 0x04, 0x08}) {
        if (mask & bit) i32();
    }
    if (mask & 0x10) string();  // additional info
    if (mask & 0x20) u32();     // inner status code
    // The inner info comes last and may hold another; a failed reader ends the descent.
    if (mask & 0x40 && ok_) skip_diagnostic_info();
}

Variant BinaryReader::scalar(std::uint8_t type) {
    switch (type) {
        case 1:
            return boolean();
        case 2:
            return static_cast<std::int8_t>(u8());
        case 3:
            return u8();
        case 4:
            return static_cast<std::int16_t>(u16());
        case 5:
            return u16();
        case 6:
            return i32();
        case 7:
            return u32();
        case 8:
            return i64();
        case 9:
            return u64();
        case 10:
            return f32();
        case 11:
            return f64();
        case 12:
            return string();
        case 13:
            return date_time();
    }
    // variant() has already handled type 0 and refused types above 25, so 14 to 25 arrive here.
    // Their content is dropped and the type number kept.
    skip_variant_element(type);
    return OtherVariant{type};
}

// Must consume exactly one element, or every later field is misread. An array of three type 6
// elements takes three calls of 4 bytes each.
void BinaryReader::skip_variant_element(std::uint8_t type) {
    switch (type) {
        case 0:
            break;
        case 1:
        case 2:
        case 3:
            raw(1);
            break;
        case 4:
        case 5:
            raw(2);
            break;
        case 6:
        case 7:
        case 10:
        case 19:
            raw(4);
            break;
        case 8:
        case 9:
        case 11:
        case 13:
            raw(8);
            break;
        case 12:
        case 15:
        case 16:
            byte_string();
            break;  // String, ByteString, XmlElement
        case 14:
            raw(16);
            break;  // Guid
        case 17:
            node_id();
            break;
        case 18:
            expanded_node_id();
            break;
        case 20:
            skip_qualified_name();
            break;
        case 21:
            localized_text();
            break;
        case 22:
            skip_extension_object();
            break;
        case 23:
            data_value();
            break;
        case 24:
            variant();
            break;
        case 25:
            skip_diagnostic_info();
            break;
        default:
            fail();
    }
}

// Input decides how deep this recurses, since types 23 and 24 lead back here; the methods on such
// cycles each hold a Nesting.
Variant BinaryReader::variant() {
    Nesting nesting(*this);
    auto mask = u8();
    // The low six bits are the type, 0x80 marks an array and 0x40 its dimensions: 0x0B is one
    // double, 0x8B an array of them, 0xCB one with dimensions.
    auto type = static_cast<std::uint8_t>(mask & 0x3F);
    if (!ok_) return {};
    if (type > 25) {
        fail();
        return {};
    }
    if ((mask & 0xC0) == 0) return type == 0 ? Variant{} : scalar(type);
    if (mask & 0x80) {
        auto count = array_length();
        // Testing ok_ ends the loop at the first bad element instead of running through the
        // claimed count.
        for (std::size_t i = 0; i < count && ok_; ++i) skip_variant_element(type);
    }
    if (mask & 0x40) {
        auto dimensions = array_length(4);
        for (std::size_t i = 0; i < dimensions && ok_; ++i) i32();
    }
    // The whole mask is kept, so its flag bits tell an array from a skipped scalar, which stores
    // the bare type.
    return OtherVariant{mask};
}

DataValue BinaryReader::data_value() {
    Nesting nesting(*this);
    DataValue value;
    auto mask = u8();
    if (!ok_) return value;
    if (mask & 0x01) value.value = variant();
    if (mask & 0x02) value.status = status_code();
    if (mask & 0x04) value.source_timestamp = date_time();
    // The wire order differs from the bit order: source picoseconds (0x10) come before the server
    // timestamp (0x08), so these lines must not be sorted by mask.
    if (mask & 0x10) u16();  // source picoseconds
    if (mask & 0x08) value.server_timestamp = date_time();
    if (mask & 0x20) u16();  // server picoseconds
    return value;
}

}  // namespace zq_opcua::ua
