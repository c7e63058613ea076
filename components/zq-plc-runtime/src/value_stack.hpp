#pragma once
// The interpreter's operand stack and the value tests of its fast paths. The stack is an
// array of values with `top` pointing past the topmost one; every slot at or above `top`
// holds a scalar, so a push constructs in place and a pop moves out. Everything here is
// forced in line: the loop is too large for the compiler to choose that by itself.

#include <zq_plc_types/conversions.hpp>
#include <zq_plc_types/value.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zq_plc_runtime::vm {

using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

inline std::int32_t wrap(std::int64_t n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
}

[[gnu::always_inline]] inline bool is_scalar(const PlcValue& v) {
    switch (v.kind()) {
        case ValueKind::String:
        case ValueKind::Array:
        case ValueKind::Struct:
        case ValueKind::Enum: return false;
        default: return true;
    }
}

// Gives up the topmost value, leaving a scalar in its slot.
[[gnu::always_inline]] inline void drop(PlcValue*& top) {
    --top;
    if (!is_scalar(*top)) *top = PlcValue();
}

// Replaces the `count` topmost values by `result`.
[[gnu::always_inline]] inline void reduce(PlcValue*& top, std::ptrdiff_t count, PlcValue result) {
    PlcValue* const first = top - count;
    while (top > first + 1) drop(top);
    *first = std::move(result);
}

// Replaces the `count` (at least two) topmost values by the two results of a function block.
[[gnu::always_inline]] inline void reduce(PlcValue*& top, std::ptrdiff_t count, PlcValue first_result,
                   PlcValue second_result) {
    PlcValue* const first = top - count;
    while (top > first + 2) drop(top);
    first[0] = std::move(first_result);
    first[1] = std::move(second_result);
}

[[gnu::always_inline]] inline bool truth(const PlcValue& v) {
    return v.kind() == ValueKind::Bool ? v.as_bool() : zq_plc_types::to_bool(v);
}

// `to_int` with the commonest kinds in line.
[[gnu::always_inline]] inline std::int32_t integer(const PlcValue& v) {
    if (v.kind() == ValueKind::Dint) return v.as_dint();
    if (v.kind() == ValueKind::Int) return v.as_int();
    return zq_plc_types::to_int(v);
}

// Copies `v` into the free slot `place` (the copy of a text or aggregate shares its storage).
[[gnu::always_inline]] inline void copy_into(PlcValue* place, const PlcValue& v) {
    std::construct_at(place, v);
}

[[gnu::always_inline]] inline bool dint_pair(const PlcValue* top) {
    return top[-2].kind() == ValueKind::Dint && top[-1].kind() == ValueKind::Dint;
}

// DINT op DINT, the commonest arithmetic, straight in the loop; false for every other pair
// (and, where `kDivides`, for a zero divisor) so that the general rules decide.
template <bool kDivides = false, typename F>
[[gnu::always_inline]] inline bool dint_arithmetic(PlcValue*& top, F f) {
    if (!dint_pair(top) || (kDivides && top[-1].as_dint() == 0)) return false;
    const std::int64_t x = top[-2].as_dint();
    const std::int64_t y = top[-1].as_dint();
    std::construct_at(&top[-2], PlcValue::dint(wrap(f(x, y))));  // replaces a scalar
    --top;
    return true;
}

template <typename F>
[[gnu::always_inline]] inline bool dint_comparison(PlcValue*& top, F f) {
    if (!dint_pair(top)) return false;
    const bool holds = f(top[-2].as_dint(), top[-1].as_dint());
    std::construct_at(&top[-2], PlcValue::boolean(holds));
    --top;
    return true;
}

}  // namespace zq_plc_runtime::vm
