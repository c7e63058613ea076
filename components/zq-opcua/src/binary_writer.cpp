/*
 * Appends OPC UA built-in values in their binary encoding to the buffer bytes_. The larger
 * encoders reduce each value to a few primitive writes, and the order of those calls is the order
 * on the wire. Node ids and variants pick their layout through std::visit on a local functor that
 * writes a tag byte before the payload. Structures with optional parts first write a mask byte
 * that tells the reader which parts follow.
 */
#include "zq_opcua/ua/binary_writer.hpp"

#include <bit>
#include <cstring>

namespace zq_opcua::ua {

void BinaryWriter::f32(float v) {
    u32(std::bit_cast<std::uint32_t>(v));
}

void BinaryWriter::f64(double v) {
    u64(std::bit_cast<std::uint64_t>(v));
}

// The prefix counts bytes, not characters, and must fit a signed 32-bit integer. An empty text
// goes out as length 0, which differs from the null string that OPC UA marks with length -1.
void BinaryWriter::string(std::string_view text) {
    i32(static_cast<std::int32_t>(text.size()));
    raw({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void BinaryWriter::byte_string(std::span<const std::uint8_t> bytes) {
    i32(static_cast<std::int32_t>(bytes.size()));
    raw(bytes);
}

void BinaryWriter::node_id(const NodeId& id) {
    const auto ns = id.namespace_index;
    struct Encode {
        BinaryWriter& out;
        std::uint16_t ns;
        void operator()(std::uint32_t number) const {
            // The shortest form that can hold the id wins. Namespace 0 with id 255 takes two
            // bytes, namespace 2 with id 1000 takes four, and id 70000 takes seven in whatever
            // namespace. Both narrowing casts lose nothing because the conditions bound the values
            // first.
            if (ns == 0 && number <= 0xFF) {
                out.u8(0x00);
                out.u8(static_cast<std::uint8_t>(number));
            } else if (ns <= 0xFF && number <= 0xFFFF) {
                out.u8(0x01);
                out.u8(static_cast<std::uint8_t>(ns));
                out.u16(static_cast<std::uint16_t>(number));
            } else {
                out.u8(0x02);
                out.u16(ns);
                out.u32(number);
            }
        }
        void operator()(const std::string& text) const {
            out.u8(0x03);
            out.u16(ns);
            out.string(text);
        }
        void operator()(const Guid& guid) const {
            out.u8(0x04);
            out.u16(ns);
            out.raw(guid);
        }
        void operator()(const OpaqueId& opaque) const {
            out.u8(0x05);
            out.u16(ns);
            out.byte_string(opaque.bytes);
        }
    };
    std::visit(Encode{*this, ns}, id.identifier);
}

void BinaryWriter::localized_text(const LocalizedText& text) {
    // An empty part is left out entirely instead of being sent as an empty string. With no locale
    // and the text "Pump" the mask is 0x02 and the whole value takes 1 + 4 + 4 = 9 bytes.
    std::uint8_t mask = (text.locale.empty() ? 0 : 0x01) | (text.text.empty() ? 0 : 0x02);
    u8(mask);
    if (mask & 0x01) string(text.locale);
    if (mask & 0x02) string(text.text);
}

void BinaryWriter::variant(const Variant& value) {
    // Each overload pairs a type byte with the matching payload. The reader picks its decoder from
    // that byte, so the two must change together.
    struct Encode {
        BinaryWriter& out;
        void operator()(std::monostate) const { out.u8(0); }
        void operator()(bool v) const {
            out.u8(1);
            out.boolean(v);
        }
        void operator()(std::int8_t v) const {
            out.u8(2);
            // The cast keeps the bit pattern, so -1 is sent as 0xFF.
            out.u8(static_cast<std::uint8_t>(v));
        }
        void operator()(std::uint8_t v) const {
            out.u8(3);
            out.u8(v);
        }
        void operator()(std::int16_t v) const {
            out.u8(4);
            out.u16(static_cast<std::uint16_t>(v));
        }
        void operator()(std::uint16_t v) const {
            out.u8(5);
            out.u16(v);
        }
        void operator()(std::int32_t v) const {
            out.u8(6);
            out.i32(v);
        }
        void operator()(std::uint32_t v) const {
            out.u8(7);
            out.u32(v);
        }
        void operator()(std::int64_t v) const {
            out.u8(8);
            out.i64(v);
        }
        void operator()(std::uint64_t v) const {
            out.u8(9);
            out.u64(v);
        }
        void operator()(float v) const {
            out.u8(10);
            out.f32(v);
        }
        void operator()(double v) const {
            out.u8(11);
            out.f64(v);
        }
        void operator()(const std::string& v) const {
            out.u8(12);
            out.string(v);
        }
        void operator()(DateTime v) const {
            out.u8(13);
            out.date_time(v);
        }
        // Values of other types are only ever received, never sent: they go out empty.
        void operator()(const OtherVariant&) const { out.u8(0); }
    };
    std::visit(Encode{*this}, value);
}

void BinaryWriter::data_value(const DataValue& value) {
    // The fields below must follow in this fixed order, since the reader has only the mask to
    // locate them. A value with just a source timestamp gives 0x01 | 0x04 = 0x05.
    std::uint8_t mask = (value.value ? 0x01 : 0) | (value.status ? 0x02 : 0) |
                        (value.source_timestamp ? 0x04 : 0) | (value.server_timestamp ? 0x08 : 0);
    u8(mask);
    if (value.value) variant(*value.value);
    if (value.status) status_code(*value.status);
    if (value.source_timestamp) date_time(*value.source_timestamp);
    if (value.server_timestamp) date_time(*value.server_timestamp);
}

void BinaryWriter::extension_object(std::uint32_t id, std::span<const std::uint8_t> body) {
    type_id(id);
    u8(0x01);  // body in the binary encoding
    byte_string(body);
}

// Overwrites four bytes that are already in the buffer, lowest byte first, so 0x01020304 is stored
// as 04 03 02 01. The buffer does not grow here: offset + 4 must not exceed its size.
void BinaryWriter::patch_u32(std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace zq_opcua::ua
