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

// x / y and x % y of two 32-bit integers (y not 0) with the 32-bit instructions, several times
// faster than the 64-bit ones; a divisor -1 apart, since INT_MIN / -1 overflows 32 bits.
[[gnu::always_inline]] inline std::int64_t integer_quotient(std::int64_t x, std::int64_t y) {
    return y == -1 ? -x : static_cast<std::int32_t>(x) / static_cast<std::int32_t>(y);
}
[[gnu::always_inline]] inline std::int64_t integer_remainder(std::int64_t x, std::int64_t y) {
    return y == -1 ? 0 : static_cast<std::int32_t>(x) % static_cast<std::int32_t>(y);
}

[[gnu::always_inline]] inline bool is_scalar(const PlcValue& v) {
    switch (v.kind()) {
        case ValueKind::String:
        case ValueKind::Array:
        case ValueKind::Struct:
        case ValueKind::Enum:
            return false;
        default:
            return true;
    }
}

// `place = value` in line: the assignment operator would stay a call inside the loop.
[[gnu::always_inline]] inline void assign(PlcValue& place, PlcValue value) {
    place.swap(value);  // `value` takes the old one away
}

// Gives up the topmost value, leaving a scalar in its slot.
[[gnu::always_inline]] inline void drop(PlcValue*& top) {
    --top;
    if (!is_scalar(*top)) assign(*top, PlcValue());
}

// Replaces the `count` topmost values by `result`.
[[gnu::always_inline]] inline void reduce(PlcValue*& top, std::ptrdiff_t count, PlcValue result) {
    PlcValue* const first = top - count;
    while (top > first + 1) drop(top);
    assign(*first, std::move(result));
}

// Replaces the `count` (at least two) topmost values by the two results of a function block.
[[gnu::always_inline]] inline void reduce(PlcValue*& top, std::ptrdiff_t count,
                                          PlcValue first_result, PlcValue second_result) {
    PlcValue* const first = top - count;
    while (top > first + 2) drop(top);
    assign(first[0], std::move(first_result));
    assign(first[1], std::move(second_result));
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

// The fast paths of single instructions below: the commonest pairs of kinds straight in the
// loop; false for every other pair (and, where `divides`, for a zero divisor) so that the
// general rules in operations.hpp decide. The loop takes them outside debugging only, so that
// comparing a scan with its plain run checks them against those rules.

[[gnu::always_inline]] inline bool pair_of(const PlcValue* top, ValueKind kind) {
    return top[-2].kind() == kind && top[-1].kind() == kind;
}

// Replaces the two scalars on top by `result`.
[[gnu::always_inline]] inline void reduce_scalars(PlcValue*& top, PlcValue result) {
    std::construct_at(&top[-2], result);
    --top;
}

// Two DINTs, or an INT and a DINT, which meet in DINT (an index such as i - 1 with an INT i).
[[gnu::always_inline]] inline bool dint_operands(const PlcValue& a, const PlcValue& b,
                                                 std::int64_t& x, std::int64_t& y) {
    if (a.kind() == ValueKind::Dint && b.kind() == ValueKind::Dint) {
        x = a.as_dint();
        y = b.as_dint();
        return true;
    }
    if ((a.kind() != ValueKind::Int || b.kind() != ValueKind::Dint) &&
        (a.kind() != ValueKind::Dint || b.kind() != ValueKind::Int)) {
        return false;
    }
    x = integer(a);
    y = integer(b);
    return true;
}

template <bool divides = false, typename F>
[[gnu::always_inline]] inline bool dint_arithmetic(PlcValue*& top, F f) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    if (!dint_operands(top[-2], top[-1], x, y) || (divides && y == 0)) return false;
    reduce_scalars(top, PlcValue::dint(wrap(f(x, y))));
    return true;
}

template <bool divides = false, typename F>
[[gnu::always_inline]] inline bool real_arithmetic(PlcValue*& top, F f) {
    if (!pair_of(top, ValueKind::Real) || (divides && top[-1].as_real() == 0.0f)) return false;
    reduce_scalars(top, PlcValue::real(f(top[-2].as_real(), top[-1].as_real())));
    return true;
}

[[gnu::always_inline]] inline bool real_negation(PlcValue* top) {
    if (top[-1].kind() != ValueKind::Real) return false;
    std::construct_at(&top[-1], PlcValue::real(-top[-1].as_real()));
    return true;
}

template <typename F>
[[gnu::always_inline]] inline bool dint_comparison(PlcValue*& top, F f) {
    if (!pair_of(top, ValueKind::Dint)) return false;
    reduce_scalars(top, PlcValue::boolean(f(top[-2].as_dint(), top[-1].as_dint())));
    return true;
}

template <typename F>
[[gnu::always_inline]] inline bool bool_logic(PlcValue*& top, F f) {
    if (!pair_of(top, ValueKind::Bool)) return false;
    reduce_scalars(top, PlcValue::boolean(f(top[-2].as_bool(), top[-1].as_bool())));
    return true;
}

// `array[index] := value` in place (`array` holds an Array) for a scalar of the kind the
// element holds at a position that exists; false for everything else.
[[gnu::always_inline]] inline bool store_scalar_element(PlcValue& array, const PlcValue& index,
                                                        const PlcValue& value) {
    const std::int32_t at = integer(index);
    if (at < 0 || static_cast<std::size_t>(at) >= array.as_array().size()) return false;
    const auto position = static_cast<std::size_t>(at);
    if (array.as_array()[position].kind() != value.kind() || !is_scalar(value)) return false;
    std::construct_at(&array.mutable_array()[position], value);  // replaces a scalar
    return true;
}

}  // namespace zq_plc_runtime::vm
