#pragma once
// What the code generator folds at compile time: initial values, array bounds, FOR steps.

#include "type_table.hpp"

#include <st_syntax/ast.hpp>
#include <zq_plc_types/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zq_stc::codegen {

// Integer values of the unit's VAR CONSTANT names, as far as they are known.
using IntegerConstants = NameMap<std::int64_t>;

// An integer literal, possibly negated or in parentheses, or a known constant name.
std::optional<std::int64_t> constant_integer(const st_syntax::Expr& expr,
                                             const IntegerConstants& constants);

// The same, also through sums, differences and products of such values: an array bound or
// a constant's value, such as N - 1.
std::optional<std::int64_t> constant_expression(const st_syntax::Expr& expr,
                                                const IntegerConstants& constants);

// The same, also accepting real literals: enough to know the sign of a FOR step.
std::optional<double> constant_number(const st_syntax::Expr& expr,
                                      const IntegerConstants& constants);

// The initial value of a declaration: literals, NOT and negation of them; any other
// expression is Dint 0 (initial values are not evaluated further).
zq_plc_types::PlcValue eval_const_expr(const st_syntax::Expr& expr);

enum class Elementary { Bool, Byte, Int, Dint, Real, Time, Word, Dword, String };

// The elementary type of an upper-cased type name (SINT is stored as INT, LINT as DINT, ...).
std::optional<Elementary> elementary_type(std::string_view upper);
zq_plc_types::PlcValue default_value(Elementary type);
// The values an integer type's variables hold, as they are stored; none for other types.
std::optional<std::pair<std::int64_t, std::int64_t>> integer_range(Elementary type);

// `value` as the declared elementary type (upper-cased name); other names keep it unchanged.
zq_plc_types::PlcValue convert_to_declared(const zq_plc_types::PlcValue& value,
                                           std::string_view upper_type);

// The low 32 bits of an integer literal.
constexpr std::int32_t low_32_bits(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace zq_stc::codegen
