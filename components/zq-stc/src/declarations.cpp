// Slot allocation: every declared variable gets a slot with its initial value; standard
// function-block instances get the hidden slots of their outputs instead.

#include "generator.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

namespace zq_stc::codegen {

namespace {

struct StandardBlock {
    std::string_view type;
    FbFamily family;
    Opcode call;
};

constexpr std::array<StandardBlock, 8> standard_blocks{{
    {"TON", FbFamily::Timer, Opcode::TonCall},
    {"TOF", FbFamily::Timer, Opcode::TofCall},
    {"TP", FbFamily::Timer, Opcode::TpCall},
    {"CTU", FbFamily::Counter, Opcode::CtuCall},
    {"CTD", FbFamily::Counter, Opcode::CtdCall},
    {"CTUD", FbFamily::Counter, Opcode::CtudCall},
    {"R_TRIG", FbFamily::Edge, Opcode::RTrigCall},
    {"F_TRIG", FbFamily::Edge, Opcode::FTrigCall},
}};

const StandardBlock* find_standard_block(std::string_view upper_type) {
    for (const StandardBlock& block : standard_blocks) {
        if (block.type == upper_type) return &block;
    }
    return nullptr;
}

// An enumeration value written as Type.Value, or as a bare value of the declared enumeration
// type, starts a variable of a user type as that value rather than as a number.
std::optional<PlcValue> enum_initial_value(const st_syntax::Expr& initial,
                                           std::string_view upper_type, const TypeTable& types) {
    if (elementary_type(upper_type)) return std::nullopt;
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
        for (const st_syntax::EnumValue& value : declared->values) {
            if (value.name == id->name) return PlcValue::enumeration(id->name);
        }
    }
    return std::nullopt;
}

}  // namespace

void Generator::allocate_slots(const st_syntax::Unit& unit) {
    unit_name_ = unit.name;
    // An array bound may name a constant declared further down, or one defined by another
    // constant: the constants are known before any variable is declared.
    for (bool found = true; found;) {
        found = false;
        for (const st_syntax::VarBlock& block : unit.var_blocks) {
            if (!block.constant) continue;
            for (const st_syntax::VarDecl& decl : block.decls) {
                auto number =
                    decl.initial ? constant_expression(*decl.initial, constants_) : std::nullopt;
                if (number && !constants_.contains(decl.name)) {
                    constants_.emplace(decl.name, *number);
                    found = true;
                }
            }
        }
    }
    declare_result(unit);
    for (const st_syntax::VarBlock& block : unit.var_blocks) {
        for (const st_syntax::VarDecl& decl : block.decls) declare(decl, block.constant);
    }
}

void Generator::declare(const st_syntax::VarDecl& decl, bool constant) {
    const st_syntax::TypeSpec& type = *decl.type;
    const auto* named = std::get_if<st_syntax::NamedType>(&type.node);
    std::string upper_type = named ? to_upper(named->name) : std::string();
    if (named && declare_instance(decl, upper_type)) return;
    if (declare_user_instance(decl)) return;
    if (auto unsupported = named && !types_.find_struct(upper_type) && !types_.find_enum(upper_type)
                               ? unsupported_type(upper_type)
                               : std::nullopt) {
        push_error(fmt::format("The type {} of '{}' is not supported", *unsupported, decl.name),
                   type.span);
    }
    // STRING[20] converts its initial value as STRING does.
    if (std::holds_alternative<st_syntax::StringType>(type.node)) upper_type = "STRING";

    PlcValue value;
    if (decl.initial) {
        if (const ElementaryName* to = find_elementary_name(upper_type)) {
            check_assignable(*to, decl.name, *decl.initial);
        }
    }
    const bool aggregate_initial =
        decl.initial && (std::holds_alternative<st_syntax::ArrayInit>(decl.initial->node) ||
                         std::holds_alternative<st_syntax::StructInit>(decl.initial->node));
    if (aggregate_initial) {
        if (auto built = defaults_.of(type)) {
            value = std::move(*built);
            apply_initial(value, type, *decl.initial, decl.name);
        } else {
            push_error(describe(built.error(), decl.name), decl.span);
        }
    } else if (decl.initial) {
        if (auto enum_value = enum_initial_value(*decl.initial, upper_type, types_)) {
            value = std::move(*enum_value);
        } else {
            auto number = constant ? constant_expression(*decl.initial, constants_) : std::nullopt;
            // A constant holds the value its uses were folded with (N - 1 as well as 3).
            value = number ? PlcValue::dint(low_32_bits(*number)) : eval_const_expr(*decl.initial);
            if (!upper_type.empty()) value = convert_to_declared(value, upper_type);
            if (number) constants_.insert_or_assign(decl.name, *number);
        }
    } else if (auto built = defaults_.of(type)) {
        value = std::move(*built);
    } else {
        push_error(describe(built.error(), decl.name), decl.span);
    }
    variables_.insert_or_assign(decl.name, add_slot(decl.name, std::move(value), &type));
}

// A FUNCTION's value is a variable of its own name, of its declared result type.
void Generator::declare_result(const st_syntax::Unit& unit) {
    if (unit.kind != st_syntax::UnitKind::Function || !unit.return_type) return;
    auto value = defaults_.of(*unit.return_type);
    if (!value) {
        push_error(describe(value.error(), unit.name), unit.name_span);
        return;
    }
    variables_.insert_or_assign(unit.name,
                                add_slot(unit.name, std::move(*value), unit.return_type.get()));
}

// Puts a listed initial value into `target`, a copy of the type's default: [1, 2(0)] into
// the elements in order, (x := 1) into the fields named, nested as the type nests; a plain
// value converts to an elementary type as a variable's initial value does. False after the
// first error, which ends the list.
bool Generator::apply_initial(PlcValue& target, const st_syntax::TypeSpec& type,
                              const st_syntax::Expr& init, std::string_view variable) {
    using zq_plc_types::ValueKind;
    const auto* named = std::get_if<st_syntax::NamedType>(&type.node);
    const std::string upper = named ? to_upper(named->name) : std::string();
    if (const auto* list = std::get_if<st_syntax::ArrayInit>(&init.node)) {
        const auto* array = std::get_if<st_syntax::ArrayType>(&type.node);
        if (!array || target.kind() != ValueKind::Array) {
            push_error(fmt::format("Initial value of '{}' lists elements where there is no array",
                                   variable),
                       init.span);
            return false;
        }
        zq_plc_types::ArrayItems& items = target.mutable_array();
        std::size_t next = 0;
        for (const st_syntax::ArrayInitItem& item : list->items) {
            if (item.count > items.size() - next) {
                push_error(fmt::format("Too many initial values for '{}': it has {} elements",
                                       variable, items.size()),
                           item.span);
                return false;
            }
            for (std::uint64_t k = 0; k < item.count; ++k, ++next) {
                if (item.value &&
                    !apply_initial(items[next], *array->element, *item.value, variable)) {
                    return false;
                }
            }
        }
        return true;
    }
    if (const auto* fields = std::get_if<st_syntax::StructInit>(&init.node)) {
        if (target.kind() != ValueKind::Struct) {
            push_error(fmt::format("Initial value of '{}' names fields where there is no structure",
                                   variable),
                       init.span);
            return false;
        }
        for (const st_syntax::FieldInit& field : fields->fields) {
            auto found = struct_field(&type, field.name);
            if (!found || !found->type) {
                push_error(
                    fmt::format("Initial value of '{}' names no field '{}'", variable, field.name),
                    field.name_span);
                return false;
            }
            auto& value = target.mutable_struct()[static_cast<std::size_t>(found->position)].value;
            if (!apply_initial(value, *found->type, *field.value, variable)) return false;
        }
        return true;
    }
    if (auto enum_value = enum_initial_value(init, upper, types_)) {
        target = std::move(*enum_value);
        return true;
    }
    auto number = constant_expression(init, constants_);
    PlcValue value = number ? PlcValue::dint(low_32_bits(*number)) : eval_const_expr(init);
    if (std::holds_alternative<st_syntax::StringType>(type.node)) {
        value = convert_to_declared(value, "STRING");
    } else if (elementary_type(upper)) {
        value = convert_to_declared(value, upper);
    }
    target = std::move(value);
    return true;
}

bool Generator::declare_instance(const st_syntax::VarDecl& decl, std::string_view upper_type) {
    const StandardBlock* block = find_standard_block(upper_type);
    if (!block) return false;
    FbInstance instance{.family = block->family, .call = block->call};
    instance.q_slot = add_slot(decl.name + ".Q", PlcValue::boolean(false), nullptr);
    switch (block->family) {
        case FbFamily::Timer:
            instance.index = counts_.timers++;
            instance.value_slot = add_slot(decl.name + ".ET", PlcValue::time(0), nullptr);
            break;
        case FbFamily::Counter:
            instance.index = counts_.counters++;
            instance.value_slot = add_slot(decl.name + ".CV", PlcValue::dint(0), nullptr);
            break;
        case FbFamily::Edge:
            instance.index = counts_.edges++;
            break;
    }
    instances_.insert_or_assign(decl.name, instance);
    return true;
}

}  // namespace zq_stc::codegen
