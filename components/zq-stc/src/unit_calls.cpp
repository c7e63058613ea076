// Calls of the other units of a linked module: functions inside expressions, and call
// statements of functions, programs, function blocks by their type name and instances of
// function blocks. The arguments go into the callee's parameters before the call; its outputs
// and in-out parameters come back into the arguments' places after it.

#include "generator.hpp"

#include <fmt/format.h>
#include <zq_plc_types/conversions.hpp>

#include <algorithm>
#include <bit>

namespace zq_stc::codegen {

namespace {

// True for a call of any name at any depth, standard functions included. That is more than
// compile_unit_call strictly needs, but it also covers an argument that reaches the same function
// through another one.
bool contains_call(const st_syntax::Expr& expr) {
    return std::visit(
        [](const auto& node) {
            using Node = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<Node, st_syntax::Call>) {
                return true;
            } else if constexpr (std::is_same_v<Node, st_syntax::BinaryExpr>) {
                return contains_call(*node.lhs) || contains_call(*node.rhs);
            } else if constexpr (std::is_same_v<Node, st_syntax::UnaryExpr>) {
                return contains_call(*node.operand);
            } else if constexpr (std::is_same_v<Node, st_syntax::ParenExpr>) {
                return contains_call(*node.inner);
            } else if constexpr (std::is_same_v<Node, st_syntax::MemberExpr>) {
                return contains_call(*node.base);
            } else if constexpr (std::is_same_v<Node, st_syntax::IndexExpr>) {
                // Calls can hide in an index as well, as in `a[F(1)]`.
                return contains_call(*node.base) ||
                       std::any_of(node.indices.begin(), node.indices.end(),
                                   [](const st_syntax::ExprPtr& i) { return contains_call(*i); });
            } else {
                return false;
            }
        },
        expr.node);
}

// What an in-out parameter can be written back to.
bool is_place(const st_syntax::Expr& expr) {
    // Parentheses do not matter: `(x)` can be written back to, `x + 1` cannot.
    if (const auto* paren = std::get_if<st_syntax::ParenExpr>(&expr.node)) {
        return is_place(*paren->inner);
    }
    return std::holds_alternative<st_syntax::Identifier>(expr.node) ||
           std::holds_alternative<st_syntax::MemberExpr>(expr.node) ||
           std::holds_alternative<st_syntax::IndexExpr>(expr.node) ||
           std::holds_alternative<st_syntax::DirectAddress>(expr.node);
}

// The pointer leads into the given list and holds only while that list is unchanged; null means
// there is no such parameter.
const std::int32_t* find_parameter(const std::vector<std::pair<std::string, std::int32_t>>& params,
                                   std::string_view name) {
    for (const auto& [param, slot] : params) {
        if (param == name) return &slot;
    }
    return nullptr;
}

}  // namespace

const Callee* Generator::find_callee(std::string_view name) const {
    auto it = callees_.find(name);
    return it == callees_.end() ? nullptr : it->second;
}

// Parameter slots are numbered from the start of the callee's own variables. With a known first
// slot they are shifted at once, so first slot 20 and parameter 3 give 23. Otherwise the unshifted
// number is emitted and the place is noted with the callee's index.
void Generator::emit_parameter_use(const CallSite& site, Opcode op, std::int32_t slot) {
    if (site.first_slot) {
        emit(op, *site.first_slot + slot);
        return;
    }
    // here() has to be read before the emit, so that it marks the instruction about to be written.
    // The subtraction gives the callee's index, which requires site.callee to point into
    // callee_list_.
    callee_slot_uses_.push_back(
        {here(), static_cast<std::size_t>(site.callee - callee_list_.data())});
    emit(op, slot);
}

// Emits exactly one push, or nothing at all with false for a value such as an array or a
// structure. Callers must leave out their store on false, since there would be no value on the
// stack for it.
bool Generator::emit_constant(const PlcValue& value) {
    using zq_plc_types::ValueKind;
    switch (value.kind()) {
        case ValueKind::Bool:
            emit(Opcode::PushBool, value.as_bool() ? 1 : 0);
            return true;
        case ValueKind::Byte:
        case ValueKind::Int:
        case ValueKind::Dint:
        case ValueKind::Word:
        case ValueKind::Dword:
            // The store keeps the variable's kind, so the 32-bit pattern is enough.
            emit(Opcode::PushDint, zq_plc_types::to_int(value));
            return true;
        case ValueKind::Real:
            // The operand carries the bits of the number, not its rounded value: 1.0 goes out as
            // 1065353216.
            emit(Opcode::PushReal, std::bit_cast<std::int32_t>(value.as_real()));
            return true;
        case ValueKind::Time:
            emit(Opcode::PushTime, value.as_time());
            return true;
        case ValueKind::String:
            emit(Opcode::PushString, intern_name(value.text()));
            return true;
        case ValueKind::Enum:
            emit(Opcode::PushEnum, intern_name(value.text()));
            return true;
        default:
            return false;
    }
}

// A function starts every call from its declared initial values, as if it had none of its own
// between calls; arrays and structures keep what the last call left.
void Generator::reset_function_variables(const st_syntax::Unit& unit) {
    if (unit.kind != st_syntax::UnitKind::Function) return;
    current_line_ = lines_->line(unit.name_span.start);
    auto reset = [&](std::string_view name) {
        auto slot = find_variable(name);
        if (slot && emit_constant(slots_[*slot].initial_value)) {
            emit(Opcode::StoreVar, static_cast<std::int32_t>(*slot));
        }
    };
    // The variable named like the function holds its result, so a call that never assigns it gives
    // the initial value and not the result of the call before.
    reset(unit.name);
    for (const st_syntax::VarBlock& block : unit.var_blocks) {
        using enum st_syntax::VarKind;
        // Inputs and in-outs are left alone because the caller has already stored them before
        // CallPou; a reset here would wipe the arguments.
        if (block.constant || (block.kind != Local && block.kind != Output && block.kind != Temp))
            continue;
        for (const st_syntax::VarDecl& decl : block.decls) reset(decl.name);
    }
}

// The order of the emitted code is fixed: inputs, initial values for inputs left out, the call,
// in-outs back, then outputs. The in-outs are found among callee.inputs too, so they are passed in
// like any input.
void Generator::compile_unit_call(const CallSite& site, const st_syntax::Call& call) {
    const Callee& callee = *site.callee;
    const bool function = callee.kind == st_syntax::UnitKind::Function;
    struct Binding {
        const st_syntax::Argument* arg;
        std::int32_t slot;
    };
    std::vector<Binding> inputs;
    // Counts unnamed arguments only: with inputs a and b, `F(1, b := 2)` gives the 1 to a and
    // leaves the count at 1.
    std::size_t position = 0;
    for (const st_syntax::Argument& arg : call.args) {
        if (arg.kind == st_syntax::ArgumentKind::Output || !arg.value) continue;
        const std::int32_t* slot = nullptr;
        if (arg.kind == st_syntax::ArgumentKind::Input) {
            slot = find_parameter(callee.inputs, arg.name);
            if (!slot)
                push_error(fmt::format("Unknown input '{}' of '{}'", arg.name, call.name),
                           arg.span);
        } else if (position < callee.inputs.size()) {
            slot = &callee.inputs[position++].second;
        } else {
            push_error(fmt::format("Too many arguments for '{}'", call.name), arg.span);
        }
        // An argument that matched no parameter has been reported and is dropped, so the remaining
        // ones are still examined.
        if (slot) inputs.push_back({&arg, *slot});
    }
    // A function's parameters are static: an argument that calls the same function again
    // would overwrite those stored before it, so all are computed before any is stored.
    const bool stacked =
        function && std::any_of(inputs.begin() + (inputs.empty() ? 0 : 1), inputs.end(),
                                [](const Binding& b) { return contains_call(*b.arg->value); });
    // In `F(1, F(2, 3))`, storing at once would put 1 into the first parameter and the inner call
    // would then replace it with 2. A call in the first argument alone does no harm, because
    // nothing has been stored before it.
    for (const Binding& input : inputs) {
        compile_expr(*input.arg->value);
        if (!stacked) emit_parameter_use(site, Opcode::StoreVar, input.slot);
    }
    if (stacked) {
        // The last argument computed lies on top of the stack, so the stores run backwards.
        for (auto it = inputs.rbegin(); it != inputs.rend(); ++it) {
            emit_parameter_use(site, Opcode::StoreVar, it->slot);
        }
    }
    // A function's input left out takes its initial value; a block's keeps its last one.
    if (function) {
        // This has to follow the arguments, since a nested call of the same function among them
        // would overwrite these slots. An array or structure left out emits nothing and keeps its
        // content.
        for (const auto& [name, slot] : callee.inputs) {
            const bool given = std::any_of(inputs.begin(), inputs.end(),
                                           [&](const Binding& b) { return b.slot == slot; });
            if (given) continue;
            if (emit_constant(callee.slots[static_cast<std::size_t>(slot)].initial_value)) {
                emit_parameter_use(site, Opcode::StoreVar, slot);
            }
        }
    }
    emit(Opcode::CallPou, site.entry);
    // Only the slot was kept in the binding, so the name is looked up again from it. The search
    // cannot fail, because each slot was taken from callee.inputs.
    for (const Binding& input : inputs) {
        const std::string& name =
            std::find_if(callee.inputs.begin(), callee.inputs.end(), [&](const auto& p) {
                return p.second == input.slot;
            })->first;
        if (std::find(callee.in_outs.begin(), callee.in_outs.end(), name) == callee.in_outs.end())
            continue;
        if (!is_place(*input.arg->value)) {
            push_error(
                fmt::format("In-out parameter '{}' of '{}' needs a variable", name, call.name),
                input.arg->span);
            continue;
        }
        // compile_store receives the load as a callback, so it decides where in the store sequence
        // the value is fetched.
        compile_store(*input.arg->value,
                      [&] { emit_parameter_use(site, Opcode::LoadVar, input.slot); });
    }
    // Outputs are stored after the in-outs, so if both name the same variable, the output's value
    // is the one that remains.
    for (const st_syntax::Argument& arg : call.args) {
        if (arg.kind != st_syntax::ArgumentKind::Output || !arg.value) continue;
        const std::int32_t* slot = find_parameter(callee.outputs, arg.name);
        if (!slot) {
            push_error(fmt::format("Unknown output '{}' of '{}'", arg.name, call.name), arg.span);
            continue;
        }
        compile_store(*arg.value, [&] { emit_parameter_use(site, Opcode::LoadVar, *slot); });
    }
}

void Generator::compile_function_call(const st_syntax::Expr& expr, const Callee& callee,
                                      const st_syntax::Call& call) {
    if (!callee.result) {
        push_error(fmt::format("'{}' is not a function: it gives no value", call.name), expr.span);
        emit(Opcode::PushDint, 0);
        return;
    }
    const CallSite site{&callee, std::nullopt, intern_name(call.name)};
    compile_unit_call(site, call);
    // The result lies in the function's static variables and must be fetched before the next call:
    // in `F(1) + F(2)` the second call would overwrite the first result if it were not on the
    // stack by then.
    emit_parameter_use(site, Opcode::LoadVar, *callee.result);
}

}  // namespace zq_stc::codegen
