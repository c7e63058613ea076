#pragma once
// Records of the Modbus client layer and the register codec that turns registers into numbers
// and back.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zq_modbus::types {

enum class ModbusDataType : std::uint8_t { Int16, UInt16, Int32, Float32, Float64 };

// How multi-register values are laid out: ABCD high word first; CDAB low word first inside every
// 32-bit half; BADC high word first with the two bytes of every word swapped.
enum class WordOrder : std::uint8_t { ABCD, CDAB, BADC };

// U16, I16, I32, F32, F64 in this order.
using ModbusValue = std::variant<std::uint16_t, std::int16_t, std::int32_t, float, double>;

struct ModbusTag {
    std::string name;           // only shown in error messages
    std::string register_type;  // "coil", "discrete", "input"; anything else is "holding"
    double scale = 1.0;         // applied to every decoded read value
    std::uint16_t address = 0;  // zero-based, as sent on the wire
    ModbusDataType data_type = ModbusDataType::UInt16;
};

struct ModbusConfig {
    std::string host;  // numeric IPv4, or IPv6 in brackets
    std::uint16_t port = 502;
    std::uint8_t unit_id = 1;
    WordOrder word_order = WordOrder::ABCD;
    std::chrono::milliseconds connect_timeout{5000};
    std::chrono::milliseconds request_timeout{5000};
};

// Registers a value of the type occupies: 1, 1, 2, 2, 4.
std::uint16_t register_count(ModbusDataType data_type);

// Every variant widened to a 64-bit float.
double widen(const ModbusValue& value);

// A number from the first registers of `words`; NaN when there are too few of them.
double parse_register(std::span<const std::uint16_t> words, ModbusDataType data_type,
                      WordOrder word_order);

// The registers that carry `value`: integer types clamp and truncate toward zero (NaN gives 0),
// Float32 rounds to the nearest single.
std::vector<std::uint16_t> value_to_words(double value, ModbusDataType data_type,
                                          WordOrder word_order);

// Two registers for a 32-bit pattern.
std::array<std::uint16_t, 2> split_u32(std::uint32_t value, WordOrder word_order);

}  // namespace zq_modbus::types

namespace zq_modbus {
using types::ModbusConfig;
using types::ModbusDataType;
using types::ModbusTag;
using types::ModbusValue;
using types::WordOrder;
}  // namespace zq_modbus
