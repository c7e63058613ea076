#pragma once
// The protobuf wire format's building blocks: keys, varints, fixed-width and length-delimited
// values.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zq_grpc::pb::wire {

enum class WireType : std::uint8_t {
    varint = 0,
    fixed64 = 1,
    length_delimited = 2,
    start_group = 3,
    end_group = 4,
    fixed32 = 5,
};

std::string_view name_of(WireType type);

// Appends fields to a message in the order they are written.
class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

    void key(std::uint32_t field, WireType type);
    void varint(std::uint64_t value);
    void fixed32(std::uint32_t value);
    void length_delimited(std::span<const std::uint8_t> bytes);
    void length_delimited(std::string_view text);

  private:
    std::vector<std::uint8_t>& out_;
};

}  // namespace zq_grpc::pb::wire
