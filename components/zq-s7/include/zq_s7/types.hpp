#pragma once
// Records of the S7 client: connect settings, addressed items and their values.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zq_s7::types {

struct S7Config {
    std::string host;
    std::uint16_t port = 102;
    std::uint8_t rack = 0;
    std::uint8_t slot = 0;
};

enum class S7Area : std::uint8_t { DataBlock, Inputs, Outputs, Markers, Timers, Counters };

enum class S7DataType : std::uint8_t { Bit, Byte, Word, Dint, Real };

// One addressed item; the address sent is start * 8 + bit.
struct S7Tag {
    std::optional<std::string> name;
    std::uint16_t db_number = 0;
    std::uint16_t start = 0;
    std::uint16_t count = 1;
    S7Area area = S7Area::DataBlock;
    S7DataType data_type = S7DataType::Byte;
    std::uint8_t bit = 0;
};

// Alternatives in wire order: Bool, Byte, Word, Dint, Real; each at the index of its S7DataType.
using S7Value = std::variant<bool, std::uint8_t, std::uint16_t, std::int32_t, float>;

std::uint8_t area_code(S7Area area);
// Transport size of the data type in a request item.
std::uint8_t transport_size(S7DataType type);

}  // namespace zq_s7::types
