#pragma once
// The integer superinstructions (see decoded.hpp): `Vm::run_fused` and what it computes with.
// Included by the interpreter loop only, which it is part of.

#include "decoded.hpp"
#include "value_stack.hpp"
#include "zq_plc_runtime/vm.hpp"

#include <zq_plc_types/opcode.hpp>
#include <zq_plc_types/value.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace zq_plc_runtime::vm {

using zq_plc_types::Opcode;

inline constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// The value of a literal push (a plain instruction).
[[gnu::always_inline]] inline PlcValue literal(const Vm::Op& op) {
    switch (static_cast<Opcode>(op.code)) {
        case Opcode::PushBool:
            return PlcValue::boolean(op.arg != 0);
        case Opcode::PushInt:
            return PlcValue::int_(static_cast<std::int16_t>(op.arg));
        case Opcode::PushReal:
            return PlcValue::real(std::bit_cast<float>(op.arg));
        case Opcode::PushTime:
            return PlcValue::time(op.arg);
        default:
            return PlcValue::dint(op.arg);
    }
}

// An INT or DINT operand of a superinstruction.
struct Integer {
    std::int64_t value;
    ValueKind kind;
};

// The operand of an integer literal push (`PushInt` or `PushDint`).
[[gnu::always_inline]] inline Integer literal_operand(const Vm::Op& op) {
    if (op.code == byte_of(Opcode::PushInt)) {
        return {static_cast<std::int16_t>(op.arg), ValueKind::Int};
    }
    return {op.arg, ValueKind::Dint};
}

[[gnu::always_inline]] inline bool integer_operand(const PlcValue& v, Integer& out) {
    if (v.kind() == ValueKind::Dint) {
        out = {v.as_dint(), ValueKind::Dint};
        return true;
    }
    if (v.kind() == ValueKind::Int) {
        out = {v.as_int(), ValueKind::Int};
        return true;
    }
    return false;
}

// Whether `x op y` holds for a comparison, without a jump on the opcode (its predictions
// would be shared by every comparison of the program): bit 0, 1 or 2 of the opcode's mask
// tells for x less than, equal to or greater than y.
[[gnu::always_inline]] inline bool comparison_holds(std::uint8_t op, std::int64_t x,
                                                    std::int64_t y) {
    static_assert(byte_of(Opcode::Ge) - byte_of(Opcode::Eq) == 5);
    constexpr std::uint8_t masks[] = {0b010, 0b101, 0b001, 0b011, 0b100, 0b110};  // Eq .. Ge
    const int order = (x > y) - (x < y) + 1;
    return (masks[op - byte_of(Opcode::Eq)] >> order) & 1;
}

// The result of a superinstruction's operation; false for a division by zero.
[[gnu::always_inline]] inline bool integer_result(std::uint8_t op, std::int64_t x, std::int64_t y,
                                                  std::int64_t& out) {
    if (fused::is_comparison(op)) {
        out = comparison_holds(op, x, y);
        return true;
    }
    switch (static_cast<Opcode>(op)) {
        case Opcode::Add:
            out = x + y;
            return true;
        case Opcode::Sub:
            out = x - y;
            return true;
        case Opcode::Mul:
            out = x * y;
            return true;
        case Opcode::Div:
            out = y == 0 ? 0 : integer_quotient(x, y);
            return y != 0;
        default:
            out = y == 0 ? 0 : integer_remainder(x, y);
            return y != 0;  // Modulo
    }
}

[[gnu::always_inline]] inline PlcValue integer_value(ValueKind kind, std::int64_t n) {
    switch (kind) {
        case ValueKind::Bool:
            return PlcValue::boolean(n != 0);
        case ValueKind::Int:
            return PlcValue::int_(static_cast<std::int16_t>(n));
        default:
            return PlcValue::dint(wrap(n));
    }
}

// The stack top and `y`, two DINTs or an INT and a DINT, through an integer operation, the
// result in place of the top; false for other kinds and a zero divisor, which the plain
// instructions decide.
[[gnu::always_inline]] inline bool dint_operation(PlcValue* top, const PlcValue& y,
                                                  std::uint8_t operation) {
    std::int64_t x = 0;
    std::int64_t z = 0;
    std::int64_t result = 0;
    if (!dint_operands(top[-1], y, x, z) || !integer_result(operation, x, z, result)) {
        return false;
    }
    const ValueKind kind = fused::is_comparison(operation) ? ValueKind::Bool : ValueKind::Dint;
    std::construct_at(&top[-1], integer_value(kind, result));  // replaces a scalar
    return true;
}

// One superinstruction at `at` while nothing is forced and its operands are INT or DINT values;
// `none` leaves the run to the plain instructions (other kinds, forces, a division by zero, a
// store that would convert, a full stack), so that every rule and error stays theirs.
template <std::uint8_t Code>
[[gnu::always_inline]] inline std::size_t Vm::run_fused(std::size_t at, PlcValue*& top,
                                                        const PlcValue* limit) {
    if (memory_.any_forced()) return none;
    const Op* const plain = plain_.data();
    const std::size_t slots = memory_.slot_count();
    Integer x{};
    Integer y{};
    const auto variable = [&](std::size_t position, Integer& out) {
        const std::size_t slot = index_operand(plain[position].arg);
        return slot < slots && integer_operand(memory_.stored(slot), out);
    };
    if constexpr (fused::literal_first(Code)) {
        x = literal_operand(plain[at]);
        if (!variable(at + 1, y)) return none;
    } else {
        if (!variable(at, x)) return none;
        if constexpr (fused::takes_variable(Code)) {
            if (!variable(at + 1, y)) return none;
        } else {
            y = literal_operand(plain[at + 1]);
        }
    }
    const std::uint8_t operation = plain[at + 2].code;
    std::int64_t result = 0;
    if (!integer_result(operation, x.value, y.value, result)) return none;
    const bool comparison = fused::is_comparison(operation);
    // The kind the plain operation yields: INT op INT stays INT (wrapping in 16 bits).
    const ValueKind kind = comparison                                             ? ValueKind::Bool
                           : x.kind == ValueKind::Int && y.kind == ValueKind::Int ? ValueKind::Int
                                                                                  : ValueKind::Dint;
    switch (fused::sink_of(Code)) {
        case fused::Sink::Push: {
            if (top == limit) return none;
            std::construct_at(top++, integer_value(kind, result));
            return at + 3;
        }
        case fused::Sink::Store: {
            const std::size_t c = index_operand(plain[at + 3].arg);
            if (c >= slots) return none;
            const ValueKind declared = memory_.declared_kind(c);
            const bool fits = comparison
                                  ? declared == ValueKind::Bool
                                  : declared == ValueKind::Int || declared == ValueKind::Dint;
            if (!fits) return none;
            // Wrapped to the operation's own kind first, then converted as a store converts.
            const std::int64_t wrapped = kind == ValueKind::Int
                                             ? static_cast<std::int16_t>(result)
                                             : static_cast<std::int64_t>(wrap(result));
            assign(memory_.stored(c), integer_value(declared, wrapped));
            if constexpr (fused::ends_in_jump(Code)) return index_operand(plain[at + 4].arg);
            return at + 4;
        }
        case fused::Sink::Branch:
            return result != 0 ? at + 4 : static_cast<std::size_t>(plain[at + 3].arg);
    }
    return none;
}

}  // namespace zq_plc_runtime::vm
