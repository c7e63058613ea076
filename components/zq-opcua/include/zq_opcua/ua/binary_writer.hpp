#pragma once
// Little-endian writer of the OPC UA binary encoding.

#include "zq_opcua/ua/builtin_types.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zq_opcua::ua {

class BinaryWriter {
  public:
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) { little_endian(v, 2); }
    void u32(std::uint32_t v) { little_endian(v, 4); }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v) { little_endian(v, 8); }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void f32(float v);
    void f64(double v);
    void raw(std::span<const std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }

    void string(std::string_view text);
    void null_string() { i32(-1); }
    void byte_string(std::span<const std::uint8_t> bytes);
    void null_byte_string() { i32(-1); }
    void date_time(DateTime time) { i64(time.ticks); }
    void status_code(StatusCode code) { u32(code.value); }
    void node_id(const NodeId& id);
    // The binary-encoding id of a structure in namespace 0, as an ExpandedNodeId.
    void type_id(std::uint32_t id) { node_id(NodeId::numeric(0, id)); }
    void localized_text(const LocalizedText& text);
    void variant(const Variant& value);
    void data_value(const DataValue& value);
    // An ExtensionObject without a body.
    void empty_extension_object() {
        type_id(0);
        u8(0);
    }
    // An ExtensionObject whose body is the binary encoding `body` of the structure `type_id`.
    void extension_object(std::uint32_t type_id, std::span<const std::uint8_t> body);

    // Overwrites four bytes written earlier (a length or size field).
    void patch_u32(std::size_t offset, std::uint32_t v);
    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    void little_endian(std::uint64_t v, int count) {
        for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    std::vector<std::uint8_t> bytes_;
};

}  // namespace zq_opcua::ua
