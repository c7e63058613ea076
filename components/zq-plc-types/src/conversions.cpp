/*
 * Converts a value of any variant to an integer, a truth value, a float or a text without ever
 * failing. Each function switches on kind() before it calls a typed accessor, since those require
 * the matching variant. The switches name every variant and have no default, so a compiler can
 * warn when a new one is not handled; the return after each switch is only a fallback.
 */
#include "real_text.hpp"

#include <zq_plc_types/conversions.hpp>

#include <cmath>
#include <limits>

namespace zq_plc_types {

namespace {

// Truncation toward zero that saturates at the ends of the 32-bit range; NaN gives 0.
std::int32_t saturating_truncate(float value) {
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value)) return 0;
    // 2147483648 is a power of two and exact as a float, while 2147483647 is not representable,
    // hence >= here. The lower limit itself fits the range, hence < there. What passes both tests
    // can be cast, for example -2.7 to -2.
    if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t to_int(const PlcValue& value) noexcept {
    switch (value.kind()) {
        case ValueKind::Bool:
            return value.as_bool() ? 1 : 0;
        case ValueKind::Byte:
            return value.as_byte();
        case ValueKind::Int:
            return value.as_int();
        case ValueKind::Dint:
            return value.as_dint();
        case ValueKind::Real:
            return saturating_truncate(value.as_real());
        case ValueKind::Time:
            return value.as_time();
        case ValueKind::Word:
            return value.as_word();
        case ValueKind::Dword:
            // Keeps the bit pattern, so values from 0x80000000 up turn negative: 0xFFFFFFFF gives
            // -1.
            return static_cast<std::int32_t>(value.as_dword());
        case ValueKind::String:
        case ValueKind::Array:
        case ValueKind::Struct:
        case ValueKind::Enum:
            return 0;
    }
    return 0;
}

bool to_bool(const PlcValue& value) noexcept {
    switch (value.kind()) {
        case ValueKind::Bool:
            return value.as_bool();
        case ValueKind::Byte:
            return value.as_byte() != 0;
        case ValueKind::Int:
            return value.as_int() != 0;
        case ValueKind::Dint:
            return value.as_dint() != 0;
        case ValueKind::Real:
            // NaN counts as true here although to_int turns it into 0; negative zero is false.
            return value.as_real() != 0.0f;
        case ValueKind::Time:
            return value.as_time() != 0;
        case ValueKind::Word:
            return value.as_word() != 0;
        case ValueKind::Dword:
            return value.as_dword() != 0;
        case ValueKind::String:
        case ValueKind::Enum:
            // Only emptiness counts, not the wording: the text "FALSE" converts to true.
            return !value.text().empty();
        case ValueKind::Array:
            return !value.as_array().empty();
        case ValueKind::Struct:
            return !value.as_struct().empty();
    }
    return false;
}

float to_real(const PlcValue& value) noexcept {
    switch (value.kind()) {
        case ValueKind::Bool:
            return value.as_bool() ? 1.0f : 0.0f;
        case ValueKind::Byte:
            return static_cast<float>(value.as_byte());
        case ValueKind::Int:
            return static_cast<float>(value.as_int());
        case ValueKind::Dint:
            // A float holds whole numbers exactly only up to 2^24, so larger ones may be rounded:
            // 16777217 becomes 16777216. The same goes for Time and Dword.
            return static_cast<float>(value.as_dint());
        case ValueKind::Real:
            return value.as_real();
        case ValueKind::Time:
            return static_cast<float>(value.as_time());
        case ValueKind::Word:
            return static_cast<float>(value.as_word());
        case ValueKind::Dword:
            return static_cast<float>(value.as_dword());
        case ValueKind::String:
        case ValueKind::Array:
        case ValueKind::Struct:
        case ValueKind::Enum:
            return 0.0f;
    }
    return 0.0f;
}

std::string as_str(const PlcValue& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return value.as_bool() ? "TRUE" : "FALSE";
        case ValueKind::Byte:
        case ValueKind::Int:
        case ValueKind::Dint:
            // to_int only widens these three kinds, so the digits are exact.
            return std::to_string(to_int(value));
        case ValueKind::Real:
            return fixed_real_text(value.as_real(), 3);
        case ValueKind::String:
        case ValueKind::Enum:
            return value.text();
        case ValueKind::Time:
        case ValueKind::Word:
        case ValueKind::Dword:
        case ValueKind::Array:
        case ValueKind::Struct:
            return {};
    }
    return {};
}

}  // namespace zq_plc_types
