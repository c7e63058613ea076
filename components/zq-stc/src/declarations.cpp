// Slot allocation: every declared variable gets a slot with its initial value; standard
// function-block instances get the hidden slots of their outputs instead.

#include "generator.hpp"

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
    // STRING[20] converts its initial value as STRING does.
    if (std::holds_alternative<st_syntax::StringType>(type.node)) upper_type = "STRING";

    PlcValue value;
    if (decl.initial) {
        if (auto enum_value = enum_initial_value(*decl.initial, upper_type, types_)) {
            value = std::move(*enum_value);
        } else {
            value = eval_const_expr(*decl.initial);
            if (!upper_type.empty()) value = convert_to_declared(value, upper_type);
        }
        if (constant) {
            if (auto number = constant_integer(*decl.initial, constants_)) {
                constants_.insert_or_assign(decl.name, *number);
            }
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
