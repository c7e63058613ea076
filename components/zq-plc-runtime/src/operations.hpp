#pragma once
// The value operations behind the interpreter's instructions that are more than a few lines.
// Each takes its operands in push order (`args[0]` was pushed first) and never allocates for
// scalar results. Failing operations answer the interpreter's error text.

#include <zq_plc_types/array_bounds.hpp>
#include <zq_plc_types/opcode.hpp>
#include <zq_plc_types/value.hpp>

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>

namespace zq_plc_runtime::vm::ops {

using zq_plc_types::Opcode;
using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

using Result = std::expected<PlcValue, std::string>;

// The kinds that integer arithmetic takes exactly (a BOOL is none of them).
constexpr bool is_integer_kind(ValueKind kind) {
    switch (kind) {
        case ValueKind::Byte:
        case ValueKind::Int:
        case ValueKind::Dint:
        case ValueKind::Time:
        case ValueKind::Word:
        case ValueKind::Dword:
            return true;
        default:
            return false;
    }
}

// A REAL as a DINT, truncated and saturating, NaN giving 0.
[[gnu::always_inline]] inline std::int32_t saturate(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (x < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

// A REAL rounded to the nearest integer, halves to the even one (2.5 gives 2, -1.5 gives -2),
// as the standard's REAL to integer conversions round; whatever the rounding mode.
[[gnu::always_inline]] inline float round_half_even(float x) {
    const float nearest = std::round(x);
    if (std::fabs(x - std::trunc(x)) != 0.5f) return nearest;
    return 2.0f * std::round(x / 2.0f);
}

// Arithmetic: exact in the IEC result kind for two integer kinds, single precision otherwise.
Result arithmetic(Opcode op, const PlcValue& a, const PlcValue& b);
PlcValue power(const PlcValue& a, const PlcValue& b);
Result negate(const PlcValue& v);
bool compare(Opcode op, const PlcValue& a, const PlcValue& b);
// And, Or, Xor: bitwise for two integer kinds, logical as soon as a Bool or another kind takes
// part.
PlcValue logic(Opcode op, const PlcValue& a, const PlcValue& b);
PlcValue logical_not(const PlcValue& v);
PlcValue shift(Opcode op, const PlcValue& v, const PlcValue& n);

PlcValue math(Opcode op, const PlcValue& v);
PlcValue absolute(const PlcValue& v);
// Trunc, Floor, Ceil and RealToInt (rounding): a saturating Dint.
PlcValue round_to_dint(Opcode op, const PlcValue& v);
PlcValue convert(Opcode op, const PlcValue& v);

// MAX and MIN of two REALs, the same on both codes whatever the machine's instructions make of
// signed zeros: a NaN loses to any number, and +0.0 counts as larger than -0.0.
[[gnu::always_inline]] inline float real_max(float x, float y) {
    if (std::isnan(x)) return y;
    if (std::isnan(y)) return x;
    if (x == y) return std::signbit(x) ? y : x;
    return x > y ? x : y;
}
[[gnu::always_inline]] inline float real_min(float x, float y) {
    if (std::isnan(x)) return y;
    if (std::isnan(y)) return x;
    if (x == y) return std::signbit(x) ? x : y;
    return x < y ? x : y;
}
PlcValue extreme(Opcode op, const PlcValue& a, const PlcValue& b);
const PlcValue& limit(const PlcValue& mn, const PlcValue& in, const PlcValue& mx);

// A text instruction whose result would be longer than this fails instead: a program that
// doubles a text in a loop would otherwise exhaust the memory of the whole IDE.
inline constexpr std::size_t text_limit = 1 << 20;

// Takes the instruction's values (`takes` in the opcode table).
Result text(Opcode op, const PlcValue* args);

// An index outside the array faults with the array's bounds, where the instruction names them;
// without them a read gives Dint 0 and a write is dropped.
Result load_array_index(const PlcValue& array, const PlcValue& index,
                        const zq_plc_types::ArrayBounds* bounds);
// Replaces the element in place; the array's storage is copied first only while shared.
std::expected<void, std::string> store_array_index(PlcValue& array, const PlcValue& index,
                                                   PlcValue value,
                                                   const zq_plc_types::ArrayBounds* bounds);
Result load_struct_field(const PlcValue& structure, std::size_t field);
std::expected<void, std::string> store_struct_field(PlcValue& structure, std::size_t field,
                                                    PlcValue value);

}  // namespace zq_plc_runtime::vm::ops
