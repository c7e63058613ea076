#pragma once
// Initial values written in declarations, for variables and for the fields of structure
// types: a value converted to the declared elementary type, an enumeration value, and lists
// for arrays and structures ([1, 2(0)] and (x := 1)), nested as the types nest.

#include "constants.hpp"
#include "type_table.hpp"

#include <st_syntax/ast.hpp>
#include <zq_plc_types/value.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zq_stc::codegen {

enum class InitialFault { NoArray, NoStructure, NoField, TooMany };

struct InitialValueError {
    InitialFault fault = InitialFault::NoArray;
    std::string field;         // NoField: the name written
    std::size_t elements = 0;  // TooMany: the array's size
    st_syntax::Span span;
};

// The message for the initial value of `variable` that failed this way.
std::string describe(const InitialValueError& error, std::string_view variable);

// Puts `init` into `target`, a copy of the type's default; stops at the first error.
std::expected<void, InitialValueError> apply_initial(zq_plc_types::PlcValue& target,
                                                     const st_syntax::TypeSpec& type,
                                                     const st_syntax::Expr& init,
                                                     const TypeTable& types,
                                                     const IntegerConstants& constants);

// An enumeration value written as Type.Value, or as a bare value of the declared enumeration
// type (upper-cased name): the value, rather than a number.
std::optional<zq_plc_types::PlcValue> enum_initial_value(const st_syntax::Expr& initial,
                                                         std::string_view upper_type,
                                                         const TypeTable& types);

}  // namespace zq_stc::codegen
