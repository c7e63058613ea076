/*
 * Converts between register words and numbers. Reading puts the most significant word first, joins
 * the words into a 32- or 64-bit pattern and reinterprets it; writing fits the double to the type,
 * splits the pattern and reorders it for the wire. Both directions share one reordering function,
 * so every word order has to be its own inverse. One-register types skip the reordering, so the
 * word order has no effect on them.
 */
#include "zq_modbus/types.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace zq_modbus::types {
namespace {

std::uint16_t swap_bytes(std::uint16_t word) {
    return static_cast<std::uint16_t>((word << 8) | (word >> 8));
}

// Words as they stand on the wire, reordered so that the most significant comes first.
template <std::size_t N>
std::array<std::uint16_t, N> most_significant_first(std::span<const std::uint16_t> words,
                                                    WordOrder word_order) {
    // Indexes without a check: `words` must hold at least N words, and N must be even for the pair
    // swap.
    std::array<std::uint16_t, N> ordered{};
    for (std::size_t i = 0; i < N; ++i) {
        switch (word_order) {
            case WordOrder::ABCD:
                ordered[i] = words[i];
                break;
            case WordOrder::CDAB:  // the words of each pair swapped
                // i ^ 1 maps 0, 1, 2, 3 to 1, 0, 3, 2, so the two halves of a 64-bit value keep
                // their places.
                ordered[i] = words[i ^ 1];
                break;
            case WordOrder::BADC:
                ordered[i] = swap_bytes(words[i]);
                break;
        }
    }
    return ordered;
}

// The inverse of most_significant_first: the reordering is its own inverse for every order.
template <std::size_t N>
std::vector<std::uint16_t> to_wire(const std::array<std::uint16_t, N>& ordered,
                                   WordOrder word_order) {
    auto wire = most_significant_first<N>(ordered, word_order);
    return {wire.begin(), wire.end()};
}

std::uint32_t join32(const std::array<std::uint16_t, 2>& w) {
    // Widened before the shift, so the high word is shifted as an unsigned 32-bit number and not
    // as a promoted int.
    return (std::uint32_t{w[0]} << 16) | w[1];
}

std::uint64_t join64(const std::array<std::uint16_t, 4>& w) {
    std::uint64_t pattern = 0;
    for (auto word : w) pattern = (pattern << 16) | word;
    return pattern;
}

// Truncates toward zero into [low, high]; NaN gives 0.
template <typename Int>
Int clamp_truncate(double value) {
    // NaN has to be caught first: it would pass both comparisons below and reach the cast, which
    // is undefined for it.
    if (std::isnan(value)) return 0;
    // The limits of the 16- and 32-bit types used here are exact in a double; a 64-bit maximum
    // would not be.
    constexpr double low = std::numeric_limits<Int>::min();
    constexpr double high = std::numeric_limits<Int>::max();
    // Out-of-range values return before the cast, which would be undefined for them. For int16,
    // 40000.0 gives 32767 and -3.9 gives -3.
    if (value <= low) return std::numeric_limits<Int>::min();
    if (value >= high) return std::numeric_limits<Int>::max();
    return static_cast<Int>(std::trunc(value));
}

}  // namespace

// plan_reads sizes requests with this and parse_register checks against it, so it must match the
// number of words value_to_words returns.
std::uint16_t register_count(ModbusDataType data_type) {
    switch (data_type) {
        case ModbusDataType::Int16:
        case ModbusDataType::UInt16:
            return 1;
        case ModbusDataType::Int32:
        case ModbusDataType::Float32:
            return 2;
        case ModbusDataType::Float64:
            return 4;
    }
    return 1;
}

double widen(const ModbusValue& value) {
    // A double holds every value of the other alternatives exactly, so nothing is lost here.
    return std::visit([](auto number) { return static_cast<double>(number); }, value);
}

double parse_register(std::span<const std::uint16_t> words, ModbusDataType data_type,
                      WordOrder word_order) {
    // Guards the unchecked indexing below. Surplus words are ignored, so a caller may pass the
    // whole rest of a batch.
    if (words.size() < register_count(data_type)) return std::numeric_limits<double>::quiet_NaN();
    switch (data_type) {
        case ModbusDataType::Int16:
            // The cast restores the sign: 0xFFFB reads as -5.
            return static_cast<std::int16_t>(words[0]);
        case ModbusDataType::UInt16:
            return words[0];
        case ModbusDataType::Int32:
            return static_cast<std::int32_t>(join32(most_significant_first<2>(words, word_order)));
        case ModbusDataType::Float32:
            // Reinterprets the bits instead of converting the number: 0x3F80, 0x0000 in ABCD order
            // is 1.0.
            return std::bit_cast<float>(join32(most_significant_first<2>(words, word_order)));
        case ModbusDataType::Float64:
            return std::bit_cast<double>(join64(most_significant_first<4>(words, word_order)));
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// 0x12345678 becomes 0x1234, 0x5678 in ABCD order, 0x5678, 0x1234 in CDAB and 0x3412, 0x7856 in
// BADC.
std::array<std::uint16_t, 2> split_u32(std::uint32_t value, WordOrder word_order) {
    std::array<std::uint16_t, 2> ordered{static_cast<std::uint16_t>(value >> 16),
                                         static_cast<std::uint16_t>(value)};
    return most_significant_first<2>(ordered, word_order);
}

std::vector<std::uint16_t> value_to_words(double value, ModbusDataType data_type,
                                          WordOrder word_order) {
    switch (data_type) {
        case ModbusDataType::Int16:
            return {static_cast<std::uint16_t>(clamp_truncate<std::int16_t>(value))};
        case ModbusDataType::UInt16:
            return {clamp_truncate<std::uint16_t>(value)};
        case ModbusDataType::Int32: {
            auto pattern = static_cast<std::uint32_t>(clamp_truncate<std::int32_t>(value));
            auto words = split_u32(pattern, word_order);
            return {words.begin(), words.end()};
        }
        case ModbusDataType::Float32: {
            auto words =
                split_u32(std::bit_cast<std::uint32_t>(static_cast<float>(value)), word_order);
            return {words.begin(), words.end()};
        }
        case ModbusDataType::Float64: {
            auto pattern = std::bit_cast<std::uint64_t>(value);
            std::array<std::uint16_t, 4> ordered{};
            for (std::size_t i = 0; i < 4; ++i) {
                // Shifts by 48, 32, 16 and 0 take the highest word first. 1.0 gives 0x3FF0, 0, 0,
                // 0, which CDAB order sends as 0, 0x3FF0, 0, 0.
                ordered[i] = static_cast<std::uint16_t>(pattern >> (48 - 16 * i));
            }
            return to_wire(ordered, word_order);
        }
    }
    return {};
}

}  // namespace zq_modbus::types
