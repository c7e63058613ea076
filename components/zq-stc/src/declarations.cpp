// Slot allocation: every declared variable gets a slot with its initial value; standard
// function-block instances get the hidden slots of their outputs instead.

#include "generator.hpp"
#include "initial_values.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

namespace zq_stc::codegen {

namespace {

// Ties a block's type name to the instruction that runs it and to the family that decides which
// hidden slots and which counter declare_instance uses.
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

// Compares exactly, so the caller passes an upper-cased name. The pointer refers to the constant
// table and stays valid for the whole run.
const StandardBlock* find_standard_block(std::string_view upper_type) {
    for (const StandardBlock& block : standard_blocks) {
        if (block.type == upper_type) return &block;
    }
    return nullptr;
}

}  // namespace

// Works in a fixed order: first the constants, then a function's result, then the variables in
// source order. Declaring a variable earlier would let an array bound miss a constant that stands
// further down.
void Generator::allocate_slots(const st_syntax::Unit& unit) {
    unit_name_ = unit.name;
    // An array bound may name a constant declared further down, or one defined by another
    // constant: the constants are known before any variable is declared.
    for (bool found = true; found;) {
        // Each pass may resolve constants that the next one builds on. With A := B + 1 before B :=
        // 3, the first pass finds B, the second finds A = 4, and the third finds nothing and ends
        // the loop.
        found = false;
        for (const st_syntax::VarBlock& block : unit.var_blocks) {
            if (!block.constant) continue;
            for (const st_syntax::VarDecl& decl : block.decls) {
                auto number =
                    decl.initial ? constant_expression(*decl.initial, constants_) : std::nullopt;
                // Adding a name at most once guarantees an end: found is set only when the map
                // grows. Constants defined by each other, as in A := B and B := A, are simply
                // never added.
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

// Tries the meanings of the type in turn: a standard block, a user's block, then a plain variable.
// The first two return early because an instance gets no slot under its own name here. A plain
// variable gets its slot even after an error was reported, so that later uses of the name still
// find it.
void Generator::declare(const st_syntax::VarDecl& decl, bool constant) {
    const st_syntax::TypeSpec& type = *decl.type;
    const auto* named = std::get_if<st_syntax::NamedType>(&type.node);
    std::string upper_type = named ? to_upper(named->name) : std::string();
    if (named && declare_instance(decl, upper_type)) return;
    if (declare_user_instance(decl)) return;
    // A struct or enum of the unit takes precedence over the list of unsupported names, so a user
    // type called DT is accepted.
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
    // An array or struct initializer is applied on top of the type's complete default value, so
    // that default has to be built first.
    const bool aggregate_initial =
        decl.initial && (std::holds_alternative<st_syntax::ArrayInit>(decl.initial->node) ||
                         std::holds_alternative<st_syntax::StructInit>(decl.initial->node));
    if (aggregate_initial) {
        if (auto built = defaults_.of(type)) {
            value = std::move(*built);
            auto applied = apply_initial(value, type, *decl.initial, types_, constants_);
            if (!applied) push_error(describe(applied.error(), decl.name), applied.error().span);
        } else {
            push_error(describe(built.error(), decl.name), decl.span);
        }
    } else if (decl.initial) {
        // Asked before the folding below, because an enum value written as a name would come out
        // of eval_const_expr as Dint 0.
        if (auto enum_value = enum_initial_value(*decl.initial, upper_type, types_)) {
            value = std::move(*enum_value);
        } else {
            auto number = constant ? constant_expression(*decl.initial, constants_) : std::nullopt;
            // A constant holds the value its uses were folded with (N - 1 as well as 3).
            value = number ? PlcValue::dint(low_32_bits(*number)) : eval_const_expr(*decl.initial);
            // The name is empty for types that are neither named nor STRING, and those have no
            // elementary kind to convert to.
            if (!upper_type.empty()) value = convert_to_declared(value, upper_type);
            if (number) constants_.insert_or_assign(decl.name, *number);
        }
    } else if (auto built = defaults_.of(type)) {
        value = std::move(*built);
    } else {
        push_error(describe(built.error(), decl.name), decl.span);
    }
    // When a name is declared twice, it refers to the slot added last.
    variables_.insert_or_assign(decl.name, add_slot(decl.name, std::move(value), &type));
}

// A FUNCTION's value is a variable of its own name, of its declared result type.
void Generator::declare_result(const st_syntax::Unit& unit) {
    // Other kinds of unit, and functions without a result type, have no variable for a result.
    if (unit.kind != st_syntax::UnitKind::Function || !unit.return_type) return;
    auto value = defaults_.of(*unit.return_type);
    if (!value) {
        push_error(describe(value.error(), unit.name), unit.name_span);
        return;
    }
    variables_.insert_or_assign(unit.name,
                                add_slot(unit.name, std::move(*value), unit.return_type.get()));
}

// Returns false without side effects when the type is no standard block, so declare can go on with
// other meanings. Otherwise the outputs become slots named after the instance, such as T1.Q and
// T1.ET; the dot keeps them apart from declared names, as an identifier cannot contain one.
bool Generator::declare_instance(const st_syntax::VarDecl& decl, std::string_view upper_type) {
    const StandardBlock* block = find_standard_block(upper_type);
    if (!block) return false;
    FbInstance instance{.family = block->family, .call = block->call};
    instance.q_slot = add_slot(decl.name + ".Q", PlcValue::boolean(false), nullptr);
    switch (block->family) {
        case FbFamily::Timer:
            // Numbers run separately per family: declaring a TON, a CTU and a TP takes two
            // consecutive timer numbers and one counter number.
            instance.index = counts_.timers++;
            instance.value_slot = add_slot(decl.name + ".ET", PlcValue::time(0), nullptr);
            break;
        case FbFamily::Counter:
            instance.index = counts_.counters++;
            instance.value_slot = add_slot(decl.name + ".CV", PlcValue::dint(0), nullptr);
            break;
        case FbFamily::Edge:
            // Edge blocks have Q as their only output slot, so value_slot keeps its initial state.
            instance.index = counts_.edges++;
            break;
    }
    instances_.insert_or_assign(decl.name, instance);
    return true;
}

}  // namespace zq_stc::codegen
