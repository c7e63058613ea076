#pragma once
// Default values of declared types, and the dimensions of arrays.
//
// Building a default is bounded: an array larger than max_values_per_variable, a structure
// that contains itself (directly or through other types) and a nesting deeper than a fixed
// limit are errors instead of an allocation or a recursion without end.

#include "constants.hpp"
#include "type_table.hpp"

#include <st_syntax/ast.hpp>
#include <zq_plc_types/value.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zq_stc::codegen {

struct ArrayDim {
    std::int64_t low = 0;
    std::int64_t count = 0;  // 0 when the upper bound lies below the lower
};

enum class DeclarationFault {
    TooLarge,
    UnitTooLarge,
    ContainsItself,
    NonConstantBound,
    TooDeep,
    FieldInitialValue
};

struct DeclarationError {
    DeclarationFault fault = DeclarationFault::TooLarge;
    std::string type_name;  // the structure that contains itself, or whose field failed
    std::string detail;     // FieldInitialValue: what was wrong with it
};

// The message for a declaration of `variable` that failed this way.
std::string describe(const DeclarationError& error, std::string_view variable);

// Each range's lower bound and element count; a bound must be a constant.
std::expected<std::vector<ArrayDim>, DeclarationError> array_dims(
    const st_syntax::ArrayType& array, const IntegerConstants& constants);

class DefaultValues {
  public:
    DefaultValues(const TypeTable& types, const IntegerConstants& constants)
        : types_(types), constants_(constants) {}

    // Counts the values against the unit's budget too.
    std::expected<zq_plc_types::PlcValue, DeclarationError> of(const st_syntax::TypeSpec& type);

  private:
    struct Built {
        zq_plc_types::PlcValue value;
        std::uint64_t count = 1;  // values held, nested ones included
    };

    std::expected<Built, DeclarationError> build(const st_syntax::TypeSpec& type, unsigned depth);
    std::expected<Built, DeclarationError> build_named(std::string_view name, unsigned depth);
    std::expected<Built, DeclarationError> build_struct(const StructDef& def, unsigned depth);
    std::expected<Built, DeclarationError> build_array(const st_syntax::ArrayType& array,
                                                       unsigned depth);

    const TypeTable& types_;
    const IntegerConstants& constants_;
    std::unordered_map<const StructDef*, Built> struct_cache_;
    std::vector<const StructDef*> open_structs_;  // being built, outermost first
    std::uint64_t unit_values_ = 0;
};

}  // namespace zq_stc::codegen
