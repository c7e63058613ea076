/*
 * Builds the value a variable starts with from its declared type, and words the errors that
 * declarations can give. DefaultValues::of is the way in: build picks a builder by the form of the
 * type, and structures and arrays call build again one level deeper for their fields and elements.
 * Each step returns the value together with the number of values it holds, which is what the size
 * limits are checked against. Finished structures, structures in progress and the running total
 * live in the DefaultValues object, so one object should serve one unit.
 */
#include "type_defaults.hpp"

#include "initial_values.hpp"

#include <fmt/format.h>
#include <zq_stc/codegen.hpp>

#include <algorithm>

namespace zq_stc::codegen {

using zq_plc_types::PlcValue;

namespace {

// Structures in structures and arrays of arrays, counted together.
constexpr unsigned max_type_depth = 64;

}  // namespace

std::string describe(const DeclarationError& error, std::string_view variable) {
    switch (error.fault) {
        case DeclarationFault::TooLarge:
            return fmt::format("Variable '{}' is too large: more than {} values", variable,
                               max_values_per_variable);
        case DeclarationFault::UnitTooLarge:
            return fmt::format(
                "Variable '{}' is too large: the unit's variables would hold more "
                "than {} values",
                variable, max_values_per_unit);
        case DeclarationFault::ContainsItself:
            return fmt::format("Type '{}' of variable '{}' contains itself", error.type_name,
                               variable);
        case DeclarationFault::NonConstantBound:
            return fmt::format("Array bound of variable '{}' is not a constant", variable);
        case DeclarationFault::TooDeep:
            return fmt::format("Type of variable '{}' is nested too deeply", variable);
        case DeclarationFault::FieldInitialValue:
            // The detail is already a full message about the field, worded by this same function
            // with a name such as `Motor.Speed`; the outer variable is only added behind it.
            return fmt::format("{} (in the type of variable '{}')", error.detail, variable);
    }
    return {};
}

std::expected<std::vector<ArrayDim>, DeclarationError> array_dims(
    const st_syntax::ArrayType& array, const IntegerConstants& constants) {
    std::vector<ArrayDim> dims;
    dims.reserve(array.ranges.size());
    for (const st_syntax::ArrayRange& range : array.ranges) {
        auto low = constant_expression(*range.low, constants);
        auto high = constant_expression(*range.high, constants);
        if (!low || !high) {
            return std::unexpected(DeclarationError{DeclarationFault::NonConstantBound, {}, {}});
        }
        std::int64_t span = 0;
        // The difference can leave the 64-bit range in either direction, and INT64_MAX is refused
        // as well because one is added to it below.
        if (__builtin_sub_overflow(*high, *low, &span) || span == INT64_MAX) {
            return std::unexpected(DeclarationError{DeclarationFault::TooLarge, {}, {}});
        }
        // Both bounds belong to the array: -2..3 has a span of 5 and a count of 6, while 1..0 has
        // a span of -1 and a count of 0.
        dims.push_back({*low, span < 0 ? 0 : span + 1});
    }
    return dims;
}

std::expected<PlcValue, DeclarationError> DefaultValues::of(const st_syntax::TypeSpec& type) {
    auto built = build(type, 0);
    if (!built) return std::unexpected(built.error());
    // The total is raised before the test and never lowered, so once the budget is exceeded each
    // later call fails too, even for a single BOOL.
    unit_values_ += built->count;
    if (unit_values_ > max_values_per_unit) {
        return std::unexpected(DeclarationError{DeclarationFault::UnitTooLarge, {}, {}});
    }
    return std::move(built->value);
}

std::expected<DefaultValues::Built, DeclarationError> DefaultValues::build(
    const st_syntax::TypeSpec& type, unsigned depth) {
    // The outermost type has depth 0, so depth 64 is still built and 65 fails. All dimensions of
    // one array together make a single level.
    if (depth > max_type_depth) {
        return std::unexpected(DeclarationError{DeclarationFault::TooDeep, {}, {}});
    }
    if (const auto* named = std::get_if<st_syntax::NamedType>(&type.node)) {
        return build_named(named->name, depth);
    }
    if (const auto* array = std::get_if<st_syntax::ArrayType>(&type.node)) {
        return build_array(*array, depth);
    }
    if (std::holds_alternative<st_syntax::StringType>(type.node)) {
        return Built{PlcValue::string(""), 1};
    }
    // Subranges, and inline STRUCT and enumeration types (only TYPE blocks define those).
    return Built{PlcValue::dint(0), 1};
}

std::expected<DefaultValues::Built, DeclarationError> DefaultValues::build_named(
    std::string_view name, unsigned depth) {
    std::string upper = to_upper(name);
    // Elementary names win over user types of the same name.
    if (auto elementary = elementary_type(upper)) return Built{default_value(*elementary), 1};
    if (const StructDef* def = types_.find_struct(upper)) return build_struct(*def, depth);
    if (const st_syntax::EnumType* values = types_.find_enum(upper)) {
        // An enumeration starts at its first listed value, or at an empty name if it lists none.
        return Built{PlcValue::enumeration(values->values.empty() ? std::string()
                                                                  : values->values.front().name),
                     1};
    }
    return Built{PlcValue::dint(0), 1};
}

std::expected<DefaultValues::Built, DeclarationError> DefaultValues::build_struct(
    const StructDef& def, unsigned depth) {
    // The key is the address of the definition, so the type table must not change while this
    // object is in use: a type declared again under the same name would still get the old default.
    if (auto cached = struct_cache_.find(&def); cached != struct_cache_.end()) {
        return cached->second;
    }
    // Finds a cycle such as A holding B holding A, also through arrays, because build_array builds
    // its element type even for zero elements. Without this test the recursion would only stop at
    // the depth limit, with a less helpful message.
    if (std::find(open_structs_.begin(), open_structs_.end(), &def) != open_structs_.end()) {
        return std::unexpected(DeclarationError{DeclarationFault::ContainsItself, def.name, {}});
    }
    open_structs_.push_back(&def);
    zq_plc_types::StructFields fields;
    fields.reserve(def.fields().size());
    std::uint64_t count = 0;
    for (const st_syntax::VarDecl& field : def.fields()) {
        auto built = build(*field.type, depth + 1);
        if (!built) {
            // Every way out after the push must pop again. A structure left open would be reported
            // as containing itself the next time it is used.
            open_structs_.pop_back();
            return std::unexpected(built.error());
        }
        // The initial value is applied on top of the default of the field's type, which therefore
        // has to be built first.
        if (field.initial) {
            auto applied =
                apply_initial(built->value, *field.type, *field.initial, types_, constants_);
            if (!applied) {
                open_structs_.pop_back();
                return std::unexpected(
                    DeclarationError{DeclarationFault::FieldInitialValue, def.name,
                                     describe(applied.error(), def.name + "." + field.name)});
            }
        }
        count += built->count;
        fields.push_back({field.name, std::move(built->value)});
    }
    open_structs_.pop_back();
    if (count > max_values_per_variable) {
        return std::unexpected(DeclarationError{DeclarationFault::TooLarge, {}, {}});
    }
    // A structure without fields still counts as one value; otherwise an array of such structures
    // would count as nothing however long it was. Only successful results are cached.
    Built result{PlcValue::structure(std::move(fields)), std::max<std::uint64_t>(count, 1)};
    struct_cache_.emplace(&def, result);
    return result;
}

std::expected<DefaultValues::Built, DeclarationError> DefaultValues::build_array(
    const st_syntax::ArrayType& array, unsigned depth) {
    auto dims = array_dims(array, constants_);
    if (!dims) return std::unexpected(dims.error());
    std::uint64_t elements = 1;
    for (const ArrayDim& dim : *dims) {
        // One empty dimension makes the whole array empty, however large the others are and
        // wherever it stands.
        if (dim.count == 0) {
            elements = 0;
            break;
        }
        // Both factors are capped at one above the limit, so the product cannot run away while
        // still showing that it is too large. With a limit of 1000, 5000 by 5000 becomes 1001,
        // then 1001 * 1001 capped to 1001, which is refused below.
        elements *= std::min<std::uint64_t>(static_cast<std::uint64_t>(dim.count),
                                            max_values_per_variable + 1);
        elements = std::min<std::uint64_t>(elements, max_values_per_variable + 1);
    }
    if (elements > max_values_per_variable) {
        return std::unexpected(DeclarationError{DeclarationFault::TooLarge, {}, {}});
    }
    // The size was tested first, so nothing large is allocated for a refused array. The element is
    // built once and copied into each position.
    auto element = build(*array.element, depth + 1);
    if (!element) return std::unexpected(element.error());
    // The first test saw only the number of elements; this one includes what they hold: 100
    // structures of 3 values make 300.
    std::uint64_t count = elements * element->count;
    if (count > max_values_per_variable) {
        return std::unexpected(DeclarationError{DeclarationFault::TooLarge, {}, {}});
    }
    // The items form one flat list whatever the number of dimensions: 2 by 3 gives six items in a
    // row.
    return Built{PlcValue::array(zq_plc_types::ArrayItems(elements, element->value)),
                 std::max<std::uint64_t>(count, 1)};
}

}  // namespace zq_stc::codegen
