// Numeric, comparison and bit operations of the interpreter.

#include "operations.hpp"

#include <fmt/format.h>
#include <zq_plc_types/conversions.hpp>
#include <zq_plc_types/value_format.hpp>

#include <bit>
#include <cmath>
#include <limits>

namespace zq_plc_runtime::vm::ops {

using zq_plc_types::to_bool;
using zq_plc_types::to_int;
using zq_plc_types::to_real;

namespace {

bool is_text_kind(ValueKind kind) {
    return kind == ValueKind::String || kind == ValueKind::Enum;
}

// The exact number an integer kind holds (unsigned kinds zero-extended).
std::int64_t exact(const PlcValue& v) {
    // Signed 64 bits hold both DINT -1 and DWORD 4294967295 as themselves. Callers test the kind
    // first, because the default branch reads whatever is left as a DINT.
    switch (v.kind()) {
        case ValueKind::Byte:
            return v.as_byte();
        case ValueKind::Int:
            return v.as_int();
        case ValueKind::Word:
            return v.as_word();
        case ValueKind::Dword:
            return v.as_dword();
        default:
            return v.as_dint();  // Dint and Time
    }
}

// A width of 0 marks a kind that is no bit string; integer_result_kind relies on that to tell the
// two groups apart.
int bit_string_width(ValueKind kind) {
    switch (kind) {
        case ValueKind::Byte:
            return 8;
        case ValueKind::Word:
            return 16;
        case ValueKind::Dword:
            return 32;
        default:
            return 0;
    }
}

// Same kinds keep their kind, TIME with an integer stays TIME, the wider bit string wins, and
// every other pair meets in DINT.
ValueKind integer_result_kind(ValueKind a, ValueKind b) {
    if (a == b) return a;
    if (a == ValueKind::Time || b == ValueKind::Time) return ValueKind::Time;
    const int wa = bit_string_width(a);
    const int wb = bit_string_width(b);
    // The widths differ here, since equal kinds have already returned. BYTE with WORD gives WORD,
    // while WORD with INT has one width of 0 and falls through to DINT.
    if (wa != 0 && wb != 0) return wa > wb ? a : b;
    return ValueKind::Dint;
}

// `n` wrapped into the width of an integer kind.
PlcValue make_integer(ValueKind kind, std::int64_t n) {
    // Only the low bits of the result kind survive: INT 32767 + 1 arrives as 32768 and becomes
    // -32768, and BYTE 0 - 1 becomes 255.
    const auto bits = static_cast<std::uint64_t>(n);
    switch (kind) {
        case ValueKind::Byte:
            return PlcValue::byte(static_cast<std::uint8_t>(bits));
        case ValueKind::Int:
            return PlcValue::int_(static_cast<std::int16_t>(bits));
        case ValueKind::Word:
            return PlcValue::word(static_cast<std::uint16_t>(bits));
        case ValueKind::Dword:
            return PlcValue::dword(static_cast<std::uint32_t>(bits));
        case ValueKind::Time:
            return PlcValue::time(static_cast<std::int32_t>(bits));
        default:
            return PlcValue::dint(static_cast<std::int32_t>(bits));
    }
}

Result integer_arithmetic(Opcode op, const PlcValue& a, const PlcValue& b) {
    // Operands have at most 32 significant bits, so sums and differences cannot overflow the
    // 64-bit intermediate. Wrapping happens once, in make_integer.
    const std::int64_t x = exact(a);
    const std::int64_t y = exact(b);
    const ValueKind kind = integer_result_kind(a.kind(), b.kind());
    switch (op) {
        case Opcode::Add:
            return make_integer(kind, x + y);
        case Opcode::Sub:
            return make_integer(kind, x - y);
        case Opcode::Mul:  // unsigned, so that two large DWORDs wrap instead of overflowing
            return make_integer(kind, static_cast<std::int64_t>(static_cast<std::uint64_t>(x) *
                                                                static_cast<std::uint64_t>(y)));
        default:
            break;
    }
    // Add, Sub and Mul have returned by now, so the test guards both division and remainder.
    if (y == 0) return std::unexpected(std::string("Division by zero"));
    // Both round toward zero: -7 / 2 is -3 and -7 % 2 is -1. The smallest DINT divided by -1 is
    // 2147483648 in 64 bits, which make_integer wraps back to the smallest DINT instead of
    // overflowing in the division.
    return make_integer(kind, op == Opcode::Div ? x / y : x % y);
}

float real_arithmetic(Opcode op, float x, float y) {
    switch (op) {
        case Opcode::Add:
            return x + y;
        case Opcode::Sub:
            return x - y;
        case Opcode::Mul:
            return x * y;
        case Opcode::Div:
            // Unlike the integer path, a zero divisor does not stop the program: the result is
            // NaN, even where IEEE division would give an infinity.
            return y == 0.0f ? std::numeric_limits<float>::quiet_NaN() : x / y;
        default:
            return std::fmod(x, y);  // NaN for a zero divisor, sign of the dividend
    }
}

// With a NaN on either side Ne is true and the other five comparisons are false.
template <typename T>
bool ordered(Opcode op, T x, T y) {
    switch (op) {
        case Opcode::Eq:
            return x == y;
        case Opcode::Ne:
            return !(x == y);
        case Opcode::Lt:
            return x < y;
        case Opcode::Le:
            return x <= y;
        case Opcode::Gt:
            return x > y;
        default:
            return x >= y;
    }
}

}  // namespace

// One operand that is not an integer is enough to move the whole operation to REAL: DINT 3 + REAL
// 0.5 gives REAL 3.5. Integers beyond 24 bits may be rounded on the way, so 16777217 enters as
// 16777216.
Result arithmetic(Opcode op, const PlcValue& a, const PlcValue& b) {
    if (is_integer_kind(a.kind()) && is_integer_kind(b.kind())) {
        return integer_arithmetic(op, a, b);
    }
    return PlcValue::real(real_arithmetic(op, to_real(a), to_real(b)));
}

// The result is REAL even for two integers: 2 to the power 3 gives 8.0.
PlcValue power(const PlcValue& a, const PlcValue& b) {
    return PlcValue::real(std::pow(to_real(a), to_real(b)));
}

Result negate(const PlcValue& v) {
    switch (v.kind()) {
        case ValueKind::Int:
        case ValueKind::Dint:
            // The negation is done in 64 bits and then wrapped, so INT -32768 becomes 32768 and
            // ends as -32768 again.
            return make_integer(v.kind(), -exact(v));
        case ValueKind::Real:
            return PlcValue::real(-v.as_real());
        // Bit strings and TIME are refused here although they are integer kinds elsewhere in these
        // operations.
        default:
            return std::unexpected(fmt::format("Neg: invalid type {:?}", v));
    }
}

// Texts compare by content and integers exactly; only other pairs meet as reals.
bool compare(Opcode op, const PlcValue& a, const PlcValue& b) {
    if (is_integer_kind(a.kind()) && is_integer_kind(b.kind())) {
        // Comparing the 64-bit values keeps signed and unsigned kinds apart: DINT -1 is less than
        // DWORD 4294967295, although their bits are the same.
        return ordered(op, exact(a), exact(b));
    }
    if (is_text_kind(a.kind()) && is_text_kind(b.kind())) {
        // The text comparison yields a negative, zero or positive number, so ordering that number
        // against 0 serves all six operators. A STRING and an ENUM with the same text are equal.
        return ordered(op, a.text().compare(b.text()), 0);
    }
    // Rounding to float can make unequal values meet: DINT 16777217 equals REAL 16777216.
    return ordered(op, to_real(a), to_real(b));
}

PlcValue logic(Opcode op, const PlcValue& a, const PlcValue& b) {
    // Two integers combine bit by bit, and any other pair combines as truth values. INT -1 AND
    // WORD 255 sign-extends the INT, keeps the low eight bits and gives DINT 255.
    if (is_integer_kind(a.kind()) && is_integer_kind(b.kind())) {
        const std::int64_t x = exact(a);
        const std::int64_t y = exact(b);
        const ValueKind kind = integer_result_kind(a.kind(), b.kind());
        switch (op) {
            case Opcode::And:
                return make_integer(kind, x & y);
            case Opcode::Or:
                return make_integer(kind, x | y);
            default:
                return make_integer(kind, x ^ y);
        }
    }
    const bool x = to_bool(a);
    const bool y = to_bool(b);
    switch (op) {
        case Opcode::And:
            return PlcValue::boolean(x && y);
        case Opcode::Or:
            return PlcValue::boolean(x || y);
        default:
            return PlcValue::boolean(x != y);
    }
}

PlcValue logical_not(const PlcValue& v) {
    // The complement sets the upper bits of the 64-bit value as well, and make_integer cuts them
    // off: BYTE 15 becomes -16 and then 240.
    if (is_integer_kind(v.kind())) return make_integer(v.kind(), ~exact(v));
    return PlcValue::boolean(!to_bool(v));
}

PlcValue shift(Opcode op, const PlcValue& v, const PlcValue& n) {
    // Shifts and rotations work on 32 bits and give a DINT whatever the operand's kind, so
    // rotating WORD 32768 left by 1 gives 65536, not 1. The unsigned type makes Shr fill with
    // zeros: -1 shifted right by 28 is 15.
    const auto bits = static_cast<std::uint32_t>(to_int(v));
    // The mask keeps the count between 0 and 31, as C++ leaves shifts by 32 or more undefined. A
    // count of 33 acts as 1, and 32 leaves the value as it is.
    const int by = to_int(n) & 31;
    std::uint32_t out = 0;
    switch (op) {
        case Opcode::Shl:
            out = bits << by;
            break;
        case Opcode::Shr:
            out = bits >> by;
            break;
        case Opcode::Rol:
            out = std::rotl(bits, by);
            break;
        default:
            out = std::rotr(bits, by);
            break;
    }
    return PlcValue::dint(static_cast<std::int32_t>(out));
}

PlcValue math(Opcode op, const PlcValue& v) {
    // Arguments outside a function's domain raise no error: the square root of -1 is NaN and the
    // logarithm of 0 is negative infinity.
    const float x = to_real(v);
    switch (op) {
        case Opcode::Sqrt:
            return PlcValue::real(std::sqrt(x));
        case Opcode::Ln:
            return PlcValue::real(std::log(x));
        case Opcode::Log:
            return PlcValue::real(std::log10(x));
        case Opcode::Exp:
            return PlcValue::real(std::exp(x));
        case Opcode::Sin:
            return PlcValue::real(std::sin(x));
        case Opcode::Cos:
            return PlcValue::real(std::cos(x));
        case Opcode::Tan:
            return PlcValue::real(std::tan(x));
        case Opcode::Asin:
            return PlcValue::real(std::asin(x));
        case Opcode::Acos:
            return PlcValue::real(std::acos(x));
        default:
            return PlcValue::real(std::atan(x));
    }
}

PlcValue absolute(const PlcValue& v) {
    switch (v.kind()) {
        case ValueKind::Int:
        case ValueKind::Dint:
            // The smallest INT has no positive counterpart: 32768 wraps back to -32768.
            return make_integer(v.kind(), std::abs(exact(v)));
        case ValueKind::Real:
            return PlcValue::real(std::fabs(v.as_real()));
        default:
            // Kinds not handled above come back as they are, whereas negate reports an error for
            // them.
            return v;
    }
}

PlcValue round_to_dint(Opcode op, const PlcValue& v) {
    // Floor and Ceil part on negative values too: -2.5 gives -3 and -2. The default branch hands x
    // over with its fraction, leaving saturate to deal with it.
    const float x = to_real(v);
    switch (op) {
        case Opcode::Floor:
            return PlcValue::dint(saturate(std::floor(x)));
        case Opcode::Ceil:
            return PlcValue::dint(saturate(std::ceil(x)));
        case Opcode::RealToInt:
            return PlcValue::dint(saturate(round_half_even(x)));
        default:
            return PlcValue::dint(saturate(x));
    }
}

PlcValue convert(Opcode op, const PlcValue& v) {
    switch (op) {
        case Opcode::IntToReal:
            return PlcValue::real(static_cast<float>(to_int(v)));
        case Opcode::IntToBool:
            return PlcValue::boolean(to_int(v) != 0);
        case Opcode::BoolToInt:
            return PlcValue::dint(to_bool(v) ? 1 : 0);
        case Opcode::IntToWord:
            // Only the low 16 bits remain: 70000 becomes 4464 and -1 becomes 65535.
            return PlcValue::word(static_cast<std::uint16_t>(to_int(v)));
        case Opcode::IntToDword:
            return PlcValue::dword(static_cast<std::uint32_t>(to_int(v)));
        case Opcode::DwordToReal:
            // The bits are reinterpreted, not the number converted: DWORD 1065353216 is REAL 1.0.
            // RealToDword is the inverse.
            return PlcValue::real(std::bit_cast<float>(
                v.kind() == ValueKind::Dword ? v.as_dword()
                                             : static_cast<std::uint32_t>(to_int(v))));
        case Opcode::RealToDword:
            // The operand becomes a REAL before its bits are taken, so DINT 1 gives 1065353216.
            return PlcValue::dword(std::bit_cast<std::uint32_t>(to_real(v)));
        default:
            return PlcValue::dint(to_int(v));  // WordToInt, DwordToInt: to_int already
                                               // zero-extends a Word and keeps a Dword's bits
    }
}

// When one side is NaN the other is the result.
PlcValue extreme(Opcode op, const PlcValue& a, const PlcValue& b) {
    // Both sides go through float and the result is REAL even for two integers, while limit below
    // returns an operand with its kind intact.
    const float x = to_real(a);
    const float y = to_real(b);
    return PlcValue::real(op == Opcode::Max ? real_max(x, y) : real_min(x, y));
}

// The result refers to one of the arguments, so it must not outlive them. The lower bound is
// tested first: with mn 10, mx 5 and in 7 the result is mn. A NaN input fails both tests and is
// returned itself.
const PlcValue& limit(const PlcValue& mn, const PlcValue& in, const PlcValue& mx) {
    if (to_real(mn) > to_real(in)) return mn;
    if (to_real(in) > to_real(mx)) return mx;
    return in;
}

}  // namespace zq_plc_runtime::vm::ops
