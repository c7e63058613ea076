#pragma once
// Reader of the OPC UA binary encoding over untrusted bytes.
//
// A read past the end or of a malformed value marks the reader failed and yields a default value;
// every later read yields defaults too, so a decoder reads its whole structure and checks ok()
// once. Array lengths are checked against the bytes left and nesting is limited, so no input can
// make a decoder allocate without bound or recurse deeply.

#include "zq_opcua/ua/builtin_types.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zq_opcua::ua {

class BinaryReader {
  public:
    explicit BinaryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    void fail() { ok_ = false; }
    std::size_t remaining() const { return ok_ ? bytes_.size() - pos_ : 0; }
    // The bytes not read yet.
    std::span<const std::uint8_t> rest() const {
        return bytes_.subspan(ok_ ? pos_ : bytes_.size());
    }

    bool boolean() { return u8() != 0; }
    std::uint8_t u8() { return static_cast<std::uint8_t>(little_endian(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(little_endian(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little_endian(4)); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64() { return little_endian(8); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    float f32();
    double f64();
    std::span<const std::uint8_t> raw(std::size_t count);

    // A null string reads as the empty string.
    std::string string();
    ByteString byte_string();
    DateTime date_time() { return DateTime{i64()}; }
    StatusCode status_code() { return StatusCode{u32()}; }
    NodeId node_id();
    // An ExpandedNodeId; the namespace URI and server index, when present, are read and dropped.
    NodeId expanded_node_id();
    LocalizedText localized_text();
    Variant variant();
    DataValue data_value();
    void skip_diagnostic_info();
    void skip_extension_object();
    void skip_qualified_name() {
        u16();
        string();
    }

    // The element count of an array that follows; a null array (-1) counts as empty. A count
    // larger than the bytes left (every element takes at least `min_element_size`) fails.
    std::size_t array_length(std::size_t min_element_size = 1);

  private:
    std::uint64_t little_endian(int count);
    NodeId node_id_body(std::uint8_t encoding);
    void skip_variant_element(std::uint8_t type);
    Variant scalar(std::uint8_t type);

    // Guards the types that may contain themselves (Variant, DataValue, DiagnosticInfo).
    struct Nesting {
        explicit Nesting(BinaryReader& reader) : reader_(reader) {
            if (++reader_.depth_ > max_depth) reader_.fail();
        }
        ~Nesting() { --reader_.depth_; }
        BinaryReader& reader_;
    };
    static constexpr int max_depth = 16;

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool ok_ = true;
};

}  // namespace zq_opcua::ua
