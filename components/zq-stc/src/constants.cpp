/*
 * Folds syntax-tree expressions to values without running any code, in two separate ways. The
 * constant_ functions work in 64-bit integers or doubles and return nothing when an expression
 * cannot be folded; constant_expression and constant_number both fall back on constant_integer for
 * their leaves. eval_const_expr instead yields a PlcValue for whatever it is given, and
 * convert_to_declared then narrows that value to the kind the declared type is stored as. No state
 * is kept here: the known constants come in as a map that the caller fills.
 */
#include "constants.hpp"

#include "elementary_names.hpp"

#include <zq_plc_types/conversions.hpp>
#include <zq_stc/codegen.hpp>

#include <array>
#include <limits>
#include <utility>

namespace zq_stc::codegen {

using st_syntax::Expr;
using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

std::optional<std::int64_t> constant_integer(const Expr& expr, const IntegerConstants& constants) {
    if (const auto* literal = std::get_if<st_syntax::IntegerLiteral>(&expr.node)) {
        return literal->value;
    }
    if (const auto* paren = std::get_if<st_syntax::ParenExpr>(&expr.node)) {
        return constant_integer(*paren->inner, constants);
    }
    if (const auto* unary = std::get_if<st_syntax::UnaryExpr>(&expr.node)) {
        if (unary->op != st_syntax::UnaryOp::Neg) return std::nullopt;
        auto inner = constant_integer(*unary->operand, constants);
        // The lowest 64-bit integer has no positive counterpart, so negating it would be signed
        // overflow; it counts as not foldable.
        if (!inner || *inner == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        return -*inner;
    }
    if (const auto* id = std::get_if<st_syntax::Identifier>(&expr.node)) {
        auto it = constants.find(id->name);
        // A name missing from the map falls through to the empty result, which lets allocate_slots
        // try the same expression again once more constants are known.
        if (it != constants.end()) return it->second;
    }
    return std::nullopt;
}

std::optional<std::int64_t> constant_expression(const Expr& expr,
                                                const IntegerConstants& constants) {
    // Parentheses are opened here and not left to constant_integer, which knows no binary
    // operators: (N - 1) * 2 with N = 5 recurses into the difference, gets 4, and folds to 8.
    if (const auto* paren = std::get_if<st_syntax::ParenExpr>(&expr.node)) {
        return constant_expression(*paren->inner, constants);
    }
    const auto* binary = std::get_if<st_syntax::BinaryExpr>(&expr.node);
    if (!binary) return constant_integer(expr, constants);
    auto lhs = constant_expression(*binary->lhs, constants);
    // The right side is folded only when the left one succeeded, so the single test of rhs below
    // covers a failure on either side.
    auto rhs = lhs ? constant_expression(*binary->rhs, constants) : std::nullopt;
    if (!rhs) return std::nullopt;
    std::int64_t result = 0;
    // Starts as true so that an operator without a case below, such as a division or a comparison,
    // ends as not foldable; the three folded operators overwrite it with the real overflow flag.
    bool overflow = true;
    switch (binary->op) {
        case st_syntax::BinaryOp::Add:
            overflow = __builtin_add_overflow(*lhs, *rhs, &result);
            break;
        case st_syntax::BinaryOp::Sub:
            overflow = __builtin_sub_overflow(*lhs, *rhs, &result);
            break;
        case st_syntax::BinaryOp::Mul:
            overflow = __builtin_mul_overflow(*lhs, *rhs, &result);
            break;
        default:
            break;
    }
    if (overflow) return std::nullopt;
    return result;
}

// Real literals are accepted at the leaf, below any parentheses and negations, so -(0.5) gives
// -0.5. Everything else goes to constant_integer, which means that sums and products are not
// folded here. Very large integers may lose low digits in the double but keep their sign.
std::optional<double> constant_number(const Expr& expr, const IntegerConstants& constants) {
    if (const auto* literal = std::get_if<st_syntax::RealLiteral>(&expr.node)) {
        return literal->value;
    }
    if (const auto* paren = std::get_if<st_syntax::ParenExpr>(&expr.node)) {
        return constant_number(*paren->inner, constants);
    }
    if (const auto* unary = std::get_if<st_syntax::UnaryExpr>(&expr.node);
        unary && unary->op == st_syntax::UnaryOp::Neg) {
        auto inner = constant_number(*unary->operand, constants);
        if (inner) return -*inner;
        return std::nullopt;
    }
    auto integer = constant_integer(expr, constants);
    if (integer) return static_cast<double>(*integer);
    return std::nullopt;
}

namespace {

// Negates within the width of the value's kind, wrapping where the positive result does not fit.
PlcValue negate(const PlcValue& value) {
    switch (value.kind()) {
        case ValueKind::Int:
            // Widened to 32 bits first, so that -(-32768) is computed as 32768 and then wraps back
            // to -32768 in the cast.
            return PlcValue::int_(
                static_cast<std::int16_t>(-static_cast<std::int32_t>(value.as_int())));
        case ValueKind::Dint:
            // Subtracting in unsigned arithmetic keeps the lowest DINT defined: 0 - 16#80000000 is
            // 16#80000000 again, whereas a signed negation would overflow.
            return PlcValue::dint(
                static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value.as_dint())));
        case ValueKind::Real:
            return PlcValue::real(-value.as_real());
        default:
            return value;
    }
}

}  // namespace

// The branch is picked at compile time from the node's type, so each branch may use members that
// only its own node type has. The result's kind follows the literal and not the declaration, which
// is why declare passes it on to convert_to_declared.
PlcValue eval_const_expr(const Expr& expr) {
    return std::visit(
        [](const auto& node) -> PlcValue {
            using Node = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<Node, st_syntax::IntegerLiteral>) {
                // Keeps the bit pattern of literals above the DINT range: 16#FFFFFFFF becomes Dint
                // -1, and a DWORD declaration turns that back into 4294967295.
                return PlcValue::dint(low_32_bits(node.value));
            } else if constexpr (std::is_same_v<Node, st_syntax::RealLiteral>) {
                return PlcValue::real(static_cast<float>(node.value));
            } else if constexpr (std::is_same_v<Node, st_syntax::BoolLiteral>) {
                return PlcValue::boolean(node.value);
            } else if constexpr (std::is_same_v<Node, st_syntax::TimeLiteral>) {
                return PlcValue::time(parse_time_literal(node.text));
            } else if constexpr (std::is_same_v<Node, st_syntax::StringLiteral>) {
                return PlcValue::string(node.value);
            } else if constexpr (std::is_same_v<Node, st_syntax::UnaryExpr>) {
                PlcValue operand = eval_const_expr(*node.operand);
                if (node.op == st_syntax::UnaryOp::Not) {
                    return PlcValue::boolean(!zq_plc_types::to_bool(operand));
                }
                // Any unary operator other than NOT is taken as negation; a new operator would
                // need its own test above.
                return negate(operand);
            } else {
                return PlcValue::dint(0);
            }
        },
        expr.node);
}

// Gives the storage column of the table, not the converted one: UINT yields Int here, although
// conversions treat it as a WORD. The match is exact, so the name has to be upper-cased already.
std::optional<Elementary> elementary_type(std::string_view upper) {
    const ElementaryName* row = find_elementary_name(upper);
    if (!row) return std::nullopt;
    return row->storage;
}

PlcValue default_value(Elementary type) {
    switch (type) {
        case Elementary::Bool:
            return PlcValue::boolean(false);
        case Elementary::Byte:
            return PlcValue::byte(0);
        case Elementary::Int:
            return PlcValue::int_(0);
        case Elementary::Dint:
            return PlcValue::dint(0);
        case Elementary::Real:
            return PlcValue::real(0.0f);
        case Elementary::Time:
            return PlcValue::time(0);
        case Elementary::Word:
            return PlcValue::word(0);
        case Elementary::Dword:
            return PlcValue::dword(0);
        case Elementary::String:
            return PlcValue::string("");
    }
    // Reached by no enumerator, since the switch lists them all; it gives the function a result on
    // every path.
    return PlcValue::dint(0);
}

// Both bounds are inclusive. They are 64-bit because no 32-bit type holds both the lowest DINT and
// the highest DWORD.
std::optional<std::pair<std::int64_t, std::int64_t>> integer_range(Elementary type) {
    switch (type) {
        case Elementary::Byte:
            return std::pair<std::int64_t, std::int64_t>{0, UINT8_MAX};
        case Elementary::Int:
            return std::pair<std::int64_t, std::int64_t>{INT16_MIN, INT16_MAX};
        case Elementary::Word:
            return std::pair<std::int64_t, std::int64_t>{0, UINT16_MAX};
        case Elementary::Dint:
        // TIME shares the DINT range because it is stored as a signed 32-bit number.
        case Elementary::Time:
            return std::pair<std::int64_t, std::int64_t>{INT32_MIN, INT32_MAX};
        case Elementary::Dword:
            return std::pair<std::int64_t, std::int64_t>{0, UINT32_MAX};
        default:
            return std::nullopt;
    }
}

// Integer targets narrower than 32 bits keep the low bits: 300 declared as BYTE becomes 44, and
// 40000 declared as INT or UINT becomes -25536, as both are stored in 16 signed bits. An empty
// name, which declare passes for unnamed types such as arrays, leaves the value as it is.
PlcValue convert_to_declared(const PlcValue& value, std::string_view upper_type) {
    using zq_plc_types::to_int;
    auto type = elementary_type(upper_type);
    if (!type) return value;
    switch (*type) {
        case Elementary::Bool:
            return PlcValue::boolean(zq_plc_types::to_bool(value));
        case Elementary::Byte:
            return PlcValue::byte(static_cast<std::uint8_t>(to_int(value)));
        case Elementary::Int:
            return PlcValue::int_(static_cast<std::int16_t>(to_int(value)));
        case Elementary::Dint:
            return PlcValue::dint(to_int(value));
        case Elementary::Real:
            return PlcValue::real(zq_plc_types::to_real(value));
        case Elementary::Time:
            return PlcValue::time(to_int(value));
        case Elementary::Word:
            return PlcValue::word(static_cast<std::uint16_t>(to_int(value)));
        case Elementary::Dword:
            return PlcValue::dword(static_cast<std::uint32_t>(to_int(value)));
        case Elementary::String:
            return value.kind() == ValueKind::String ? value : PlcValue::string("");
    }
    return value;
}

}  // namespace zq_stc::codegen
