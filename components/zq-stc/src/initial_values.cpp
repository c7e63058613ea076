/*
 * Turns the initial value written in a declaration into a run-time value laid over a copy of the
 * type's default. apply_initial walks the expression and the type together: lists recurse into
 * elements or fields, and anything else ends as an enumeration value or a constant, converted when
 * the declared type is elementary. Parts that a list does not mention keep their defaults. The
 * first error travels back up unchanged, and describe turns it into a message for a variable; the
 * target may by then already hold the values applied before it.
 */
#include "initial_values.hpp"

#include <fmt/format.h>

namespace zq_stc::codegen {

using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

namespace {

// The position and type of a field of a structure type.
std::optional<std::pair<std::size_t, const st_syntax::TypeSpec*>> find_field(
    const st_syntax::TypeSpec& type, std::string_view name, const TypeTable& types) {
    // Only a named type that the table knows as a structure has fields; the table is asked with
    // the upper-cased name.
    const auto* named = std::get_if<st_syntax::NamedType>(&type.node);
    const StructDef* def = named ? types.find_struct(to_upper(named->name)) : nullptr;
    if (!def) return std::nullopt;
    const auto& fields = def->fields();
    for (std::size_t k = 0; k < fields.size(); ++k) {
        // The caller uses this position as an index into the structure value, so the value must
        // hold its fields in the order of the definition.
        if (fields[k].name == name) return std::pair{k, fields[k].type.get()};
    }
    return std::nullopt;
}

}  // namespace

std::string describe(const InitialValueError& error, std::string_view variable) {
    switch (error.fault) {
        case InitialFault::NoArray:
            return fmt::format("Initial value of '{}' lists elements where there is no array",
                               variable);
        case InitialFault::NoStructure:
            return fmt::format("Initial value of '{}' names fields where there is no structure",
                               variable);
        case InitialFault::NoField:
            return fmt::format("Initial value of '{}' names no field '{}'", variable, error.field);
        case InitialFault::TooMany:
            return fmt::format("Too many initial values for '{}': it has {} elements", variable,
                               error.elements);
    }
    return {};
}

std::expected<void, InitialValueError> apply_initial(PlcValue& target,
                                                     const st_syntax::TypeSpec& type,
                                                     const st_syntax::Expr& init,
                                                     const TypeTable& types,
                                                     const IntegerConstants& constants) {
    if (const auto* list = std::get_if<st_syntax::ArrayInit>(&init.node)) {
        const auto* array = std::get_if<st_syntax::ArrayType>(&type.node);
        // Both are needed: the type supplies the element type for the recursion, the value
        // supplies the places to fill.
        if (!array || target.kind() != ValueKind::Array) {
            return std::unexpected(InitialValueError{InitialFault::NoArray, {}, 0, init.span});
        }
        zq_plc_types::ArrayItems& items = target.mutable_array();
        std::size_t next = 0;
        for (const st_syntax::ArrayInitItem& item : list->items) {
            // next never passes items.size(), so the subtraction cannot wrap, and an oversized
            // repeat count is refused before it writes anything. With 3 elements, [1, 2(0), 5]
            // reaches the 5 with next = 3, and 1 > 3 - 3 gives TooMany.
            if (item.count > items.size() - next) {
                return std::unexpected(
                    InitialValueError{InitialFault::TooMany, {}, items.size(), item.span});
            }
            for (std::uint64_t k = 0; k < item.count; ++k, ++next) {
                // A repeat without a value leaves its elements at their defaults, but next still
                // moves past them.
                if (!item.value) continue;
                auto applied =
                    apply_initial(items[next], *array->element, *item.value, types, constants);
                if (!applied) return applied;
            }
        }
        return {};
    }
    if (const auto* fields = std::get_if<st_syntax::StructInit>(&init.node)) {
        if (target.kind() != ValueKind::Struct) {
            return std::unexpected(InitialValueError{InitialFault::NoStructure, {}, 0, init.span});
        }
        for (const st_syntax::FieldInit& field : fields->fields) {
            auto found = find_field(type, field.name, types);
            // A field without a type is reported like an unknown one, because the recursion needs
            // the type.
            if (!found || !found->second) {
                return std::unexpected(
                    InitialValueError{InitialFault::NoField, field.name, 0, field.name_span});
            }
            auto applied = apply_initial(target.mutable_struct()[found->first].value,
                                         *found->second, *field.value, types, constants);
            if (!applied) return applied;
        }
        return {};
    }
    const auto* named = std::get_if<st_syntax::NamedType>(&type.node);
    const std::string upper = named ? to_upper(named->name) : std::string();
    // Tried before constant evaluation, so that an enumeration name is stored as such and not as a
    // number.
    if (auto enum_value = enum_initial_value(init, upper, types)) {
        target = std::move(*enum_value);
        return {};
    }
    auto number = constant_expression(init, constants);
    // An integer constant expression keeps only its low 32 bits as a DINT; other expressions go
    // through eval_const_expr. The conversion below then starts from that value.
    PlcValue value = number ? PlcValue::dint(low_32_bits(*number)) : eval_const_expr(init);
    // STRING is a node of its own and not a NamedType, so upper is empty here and the type name
    // has to be given. A type that is neither this nor elementary takes the value unconverted.
    if (std::holds_alternative<st_syntax::StringType>(type.node)) {
        value = convert_to_declared(value, "STRING");
    } else if (elementary_type(upper)) {
        value = convert_to_declared(value, upper);
    }
    target = std::move(value);
    return {};
}

std::optional<PlcValue> enum_initial_value(const st_syntax::Expr& initial,
                                           std::string_view upper_type, const TypeTable& types) {
    // With an elementary declared type even Type.Value yields nothing, and apply_initial goes on
    // to evaluate a constant.
    if (elementary_type(upper_type)) return std::nullopt;
    // Type.Value names its enumeration itself, so this form also works when upper_type is empty.
    if (const auto* member = std::get_if<st_syntax::MemberExpr>(&initial.node)) {
        const auto* base = std::get_if<st_syntax::Identifier>(&member->base->node);
        if (base && types.find_enum(to_upper(base->name))) {
            return PlcValue::enumeration(member->member);
        }
    }
    const auto* id = std::get_if<st_syntax::Identifier>(&initial.node);
    const st_syntax::EnumType* declared =
        upper_type.empty() ? nullptr : types.find_enum(upper_type);
    if (id && declared) {
        // A bare name counts only if the declared enumeration lists it; otherwise the caller still
        // tries it as a constant.
        for (const st_syntax::EnumValue& value : declared->values) {
            if (value.name == id->name) return PlcValue::enumeration(id->name);
        }
    }
    return std::nullopt;
}

}  // namespace zq_stc::codegen
