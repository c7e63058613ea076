// Statements: each compiles for its effect and leaves the operand stack as it found it (a
// RETURN value and the arguments of a call of another unit aside).

#include "generator.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zq_stc::codegen {

namespace {

const st_syntax::Argument* find_input(const st_syntax::Call& call, std::string_view name) {
    for (const st_syntax::Argument& arg : call.args) {
        if (arg.kind == st_syntax::ArgumentKind::Input && arg.name == name && arg.value)
            return &arg;
    }
    return nullptr;
}

// Outputs (Q => done) bind by name whatever the inputs do.
bool has_named_input(const st_syntax::Call& call) {
    return std::any_of(call.args.begin(), call.args.end(), [](const st_syntax::Argument& arg) {
        return arg.kind == st_syntax::ArgumentKind::Input;
    });
}

// The positional arguments in order.
std::vector<const st_syntax::Argument*> positional(const st_syntax::Call& call) {
    std::vector<const st_syntax::Argument*> args;
    for (const st_syntax::Argument& arg : call.args) {
        if (arg.kind == st_syntax::ArgumentKind::Positional) args.push_back(&arg);
    }
    return args;
}

// A literal, a name or a field: code that cannot fail at run time, so that skipping it
// changes nothing but the time taken.
bool cannot_fail(const st_syntax::Expr& expr) {
    if (const auto* paren = std::get_if<st_syntax::ParenExpr>(&expr.node)) {
        return cannot_fail(*paren->inner);
    }
    // A field of a field of a variable; an element may lie outside its array.
    if (const auto* member = std::get_if<st_syntax::MemberExpr>(&expr.node)) {
        return cannot_fail(*member->base);
    }
    if (const auto* unary = std::get_if<st_syntax::UnaryExpr>(&expr.node)) {
        return unary->op == st_syntax::UnaryOp::Neg &&
               (std::holds_alternative<st_syntax::IntegerLiteral>(unary->operand->node) ||
                std::holds_alternative<st_syntax::RealLiteral>(unary->operand->node));
    }
    return std::holds_alternative<st_syntax::IntegerLiteral>(expr.node) ||
           std::holds_alternative<st_syntax::RealLiteral>(expr.node) ||
           std::holds_alternative<st_syntax::BoolLiteral>(expr.node) ||
           std::holds_alternative<st_syntax::StringLiteral>(expr.node) ||
           std::holds_alternative<st_syntax::TimeLiteral>(expr.node) ||
           std::holds_alternative<st_syntax::Identifier>(expr.node);
}

// How a place is written, for messages: v, v.f, a[...].
std::string place_text(const st_syntax::Expr& place) {
    if (const auto* id = std::get_if<st_syntax::Identifier>(&place.node)) return id->name;
    if (const auto* member = std::get_if<st_syntax::MemberExpr>(&place.node)) {
        return place_text(*member->base) + "." + member->member;
    }
    if (const auto* index = std::get_if<st_syntax::IndexExpr>(&place.node)) {
        return place_text(*index->base) + "[...]";
    }
    return "?";
}

}  // namespace

// Each statement of a nested body has its own line, so that a breakpoint or a step can stand
// on it; what the enclosing statement emits after the body (a loop's jump back, the jump past
// the other branches) stays on the enclosing statement's line.
void Generator::compile_body(const st_syntax::StmtList& body) {
    const std::size_t enclosing = current_line_;
    for (const st_syntax::Stmt& stmt : body) {
        current_line_ = lines_->line(stmt.span.start);
        compile_stmt(stmt);
    }
    current_line_ = enclosing;
}

void Generator::compile_stmt(const st_syntax::Stmt& stmt) {
    std::visit(
        [&](const auto& node) {
            using Node = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<Node, st_syntax::AssignStmt>) {
                compile_assign(node);
            } else if constexpr (std::is_same_v<Node, st_syntax::IfStmt>) {
                compile_if(node);
            } else if constexpr (std::is_same_v<Node, st_syntax::CaseStmt>) {
                compile_case(node);
            } else if constexpr (std::is_same_v<Node, st_syntax::ForStmt>) {
                compile_for(node);
            } else if constexpr (std::is_same_v<Node, st_syntax::WhileStmt>) {
                compile_while(node);
            } else if constexpr (std::is_same_v<Node, st_syntax::RepeatStmt>) {
                compile_repeat(node);
            } else if constexpr (std::is_same_v<Node, st_syntax::ExitStmt>) {
                compile_loop_jump(true);
            } else if constexpr (std::is_same_v<Node, st_syntax::ContinueStmt>) {
                compile_loop_jump(false);
            } else if constexpr (std::is_same_v<Node, st_syntax::ReturnStmt>) {
                if (node.value) compile_expr(*node.value);
                emit(Opcode::Return);
            } else if constexpr (std::is_same_v<Node, st_syntax::Call>) {
                compile_call_stmt(node);
            }
        },
        stmt.node);
}

// ---- assignment

void Generator::compile_assign(const st_syntax::AssignStmt& assign) {
    check_assignment(*assign.target, *assign.value);
    compile_store(*assign.target, [&] { compile_expr(*assign.value); });
}

void Generator::check_assignable(const ElementaryName& to, std::string_view place,
                                 const st_syntax::Expr& value) {
    if (auto from = aggregate_type_name(type_of(value))) {
        return report_unassignable(*from, to.name, place, value.span);
    }
    const ElementaryName* from = static_type(value);
    if (from && !assignable(*from, to)) {
        report_unassignable(from->name, to.name, place, value.span);
    }
}

// An array, structure or enumeration takes only a value of its own type.
void Generator::check_assignment(const st_syntax::Expr& place, const st_syntax::Expr& value) {
    const std::string name = place_text(place);
    if (const ElementaryName* to = declared_elementary(place)) {
        return check_assignable(*to, name, value);
    }
    const auto to = aggregate_type_name(type_of(place));
    if (!to) return;
    auto from = aggregate_type_name(type_of(value));
    if (!from) {
        const ElementaryName* elementary = static_type(value);
        if (elementary) from = std::string(elementary->name);
    }
    if (from && to_upper(*from) != to_upper(*to)) {
        report_unassignable(*from, *to, name, value.span);
    }
}

void Generator::report_unassignable(std::string_view from, std::string_view to,
                                    std::string_view place, st_syntax::Span span) {
    push_error(fmt::format("Cannot assign {} to {} '{}'", from, to, place), span);
}

void Generator::compile_store(const st_syntax::Expr& target, const ValueCode& value) {
    if (const auto* id = std::get_if<st_syntax::Identifier>(&target.node)) {
        value();
        if (auto slot = find_variable(id->name)) {
            emit(Opcode::StoreVar, static_cast<std::int32_t>(*slot));
        } else {
            push_error(fmt::format("Unknown variable '{}' in assignment", id->name), target.span);
        }
        return;
    }
    if (const auto* address = std::get_if<st_syntax::DirectAddress>(&target.node)) {
        value();
        emit(Opcode::StoreIo, static_cast<std::int32_t>(encode_io_address(*address)));
        return;
    }
    if (const auto* member = std::get_if<st_syntax::MemberExpr>(&target.node)) {
        if (compile_instance_store(target, *member, value)) return;
        if (auto place = resolve_place(target)) {
            compile_new_value(*place, 0, value);
            emit(Opcode::StoreVar, static_cast<std::int32_t>(place->slot));
            return;
        }
        // Outputs of standard function-block instances take no assignment.
        const auto* base = std::get_if<st_syntax::Identifier>(&member->base->node);
        if (base && find_instance(base->name)) return;
        value();
        push_error(unresolved_member(*member, " in assignment"), target.span);
        return;
    }
    if (const auto* bit = std::get_if<st_syntax::BitAccess>(&target.node)) {
        compile_bit_store(target, *bit, value);
        return;
    }
    if (const auto* index = std::get_if<st_syntax::IndexExpr>(&target.node)) {
        if (auto place = resolve_place(target)) {
            compile_new_value(*place, 0, value);
            emit(Opcode::StoreVar, static_cast<std::int32_t>(place->slot));
            return;
        }
        // Report why the array has no place to be written back to; the base itself may
        // already be the reason (an unknown name).
        std::size_t errors_before = errors_.size();
        compile_expr(*index->base);
        if (errors_.size() == errors_before) {
            push_error("Unknown variable '?' in assignment", target.span);
        }
        return;
    }
    value();
    push_error("Unknown variable '?' in assignment", target.span);
}

// ---- selection

void Generator::compile_if(const st_syntax::IfStmt& stmt) {
    const std::size_t if_line = current_line_;
    compile_expr(*stmt.condition);
    std::size_t skip_then = emit_jump(Opcode::JumpIfFalse);
    compile_body(stmt.then_body);
    std::vector<std::size_t> to_end;
    if (!stmt.elsifs.empty() || stmt.else_body) to_end.push_back(emit_jump(Opcode::Jump));
    patch_jump(skip_then, here());
    for (const st_syntax::ElsifBranch& branch : stmt.elsifs) {
        current_line_ = lines_->line(branch.condition->span.start);
        compile_expr(*branch.condition);
        std::size_t skip = emit_jump(Opcode::JumpIfFalse);
        compile_body(branch.body);
        to_end.push_back(emit_jump(Opcode::Jump));
        patch_jump(skip, here());
    }
    if (stmt.else_body) compile_body(*stmt.else_body);
    for (std::size_t jump : to_end) patch_jump(jump, here());
    current_line_ = if_line;
}

void Generator::compile_case(const st_syntax::CaseStmt& stmt) {
    std::size_t selector = add_slot("_case_sel", PlcValue::dint(0), nullptr);
    compile_expr(*stmt.selector);
    emit(Opcode::StoreVar, static_cast<std::int32_t>(selector));
    std::vector<std::size_t> to_end;
    for (const st_syntax::CaseBranch& branch : stmt.branches) {
        std::vector<std::size_t> to_next;
        compile_case_test(selector, branch, to_next);
        compile_body(branch.body);
        to_end.push_back(emit_jump(Opcode::Jump));
        for (std::size_t jump : to_next) patch_jump(jump, here());
    }
    if (stmt.else_body) compile_body(*stmt.else_body);
    for (std::size_t jump : to_end) patch_jump(jump, here());
}

void Generator::compile_case_label(std::int32_t selector, const st_syntax::CaseLabel& label,
                                   std::vector<std::size_t>& on_mismatch) {
    emit(Opcode::LoadVar, selector);
    compile_expr(*label.low);
    emit(label.high ? Opcode::Ge : Opcode::Eq);
    on_mismatch.push_back(emit_jump(Opcode::JumpIfFalse));
    if (label.high) {
        emit(Opcode::LoadVar, selector);
        compile_expr(*label.high);
        emit(Opcode::Le);
        on_mismatch.push_back(emit_jump(Opcode::JumpIfFalse));
    }
}

void Generator::compile_case_test(std::size_t selector, const st_syntax::CaseBranch& branch,
                                  std::vector<std::size_t>& to_next) {
    auto sel = static_cast<std::int32_t>(selector);
    if (branch.labels.empty()) return;
    const bool plain = std::all_of(
        branch.labels.begin(), branch.labels.end(), [](const st_syntax::CaseLabel& label) {
            return cannot_fail(*label.low) && (!label.high || cannot_fail(*label.high));
        });
    if (branch.labels.size() == 1 || plain) {
        // The first label that matches enters the branch; only the last one's mismatch goes
        // on to the next branch. Labels that may fail at run time are all tested instead.
        std::vector<std::size_t> to_body;
        for (std::size_t k = 0; k + 1 < branch.labels.size(); ++k) {
            const st_syntax::CaseLabel& label = branch.labels[k];
            if (label.high) {
                std::vector<std::size_t> to_label;
                compile_case_label(sel, label, to_label);
                to_body.push_back(emit_jump(Opcode::Jump));
                for (std::size_t jump : to_label) patch_jump(jump, here());
            } else {
                emit(Opcode::LoadVar, sel);
                compile_expr(*label.low);
                emit(Opcode::Ne);
                to_body.push_back(emit_jump(Opcode::JumpIfFalse));
            }
        }
        compile_case_label(sel, branch.labels.back(), to_next);
        for (std::size_t jump : to_body) patch_jump(jump, here());
        return;
    }
    // Each test leaves a Bool, joined with Or, and one jump decides.
    for (std::size_t k = 0; k < branch.labels.size(); ++k) {
        const st_syntax::CaseLabel& label = branch.labels[k];
        emit(Opcode::LoadVar, sel);
        compile_expr(*label.low);
        if (label.high) {
            emit(Opcode::Ge);
            emit(Opcode::LoadVar, sel);
            compile_expr(*label.high);
            emit(Opcode::Le);
            emit(Opcode::And);
        } else {
            emit(Opcode::Eq);
        }
        if (k > 0) emit(Opcode::Or);
    }
    to_next.push_back(emit_jump(Opcode::JumpIfFalse));
}

// ---- loops

void Generator::compile_for(const st_syntax::ForStmt& stmt) {
    auto slot = find_variable(stmt.variable);
    if (!slot) {
        push_error(fmt::format("Unknown variable '{}'", stmt.variable), stmt.variable_span);
        return;
    }
    auto var = static_cast<std::int32_t>(*slot);
    compile_expr(*stmt.start);
    emit(Opcode::StoreVar, var);

    // The loop counts down while the step is negative: the end test is v >= end then. A
    // step whose sign is unknown until run time chooses the test on every pass.
    std::size_t head = here();
    auto emit_test = [&](Opcode compare) {
        emit(Opcode::LoadVar, var);
        compile_expr(*stmt.end);
        emit(compare);
    };
    std::optional<double> step = stmt.step ? constant_number(*stmt.step, constants_) : 1.0;
    if (step) {
        emit_test(*step < 0 ? Opcode::Ge : Opcode::Le);
    } else {
        compile_expr(*stmt.step);
        emit(Opcode::PushDint, 0);
        emit(Opcode::Lt);
        std::size_t counting_up = emit_jump(Opcode::JumpIfFalse);
        emit_test(Opcode::Ge);
        std::size_t tested = emit_jump(Opcode::Jump);
        patch_jump(counting_up, here());
        emit_test(Opcode::Le);
        patch_jump(tested, here());
    }
    std::size_t leave = emit_jump(Opcode::JumpIfFalse);

    loop_stack_.emplace_back();
    compile_body(stmt.body);
    std::size_t increment = here();
    std::optional<std::size_t> at_bound = compile_for_bound_test(*slot, stmt);
    emit(Opcode::LoadVar, var);
    if (stmt.step) {
        compile_expr(*stmt.step);
    } else {
        emit(Opcode::PushInt, 1);
    }
    emit(Opcode::Add);
    emit(Opcode::StoreVar, var);
    emit_jump_to(Opcode::Jump, head);
    patch_jump(leave, here());
    if (at_bound) patch_jump(*at_bound, here());
    close_loop(here(), increment);
}

// The loop ends after its variable took the end value even where one more step would wrap
// around to the other end of its type, as in FOR i := 2147483640 TO 2147483647 with a DINT:
// before the step, the loop goes on only while v <= the type's largest value - step (v >=
// smallest - step down), which holds on every pass but one whose step would wrap (and so pass
// the end). Tested where the step could wrap: the end is not a constant, or one that lies
// within a step of the end of the type. Elsewhere the variable still ends one step past the
// end, as always.
std::optional<std::size_t> Generator::compile_for_bound_test(std::size_t slot,
                                                             const st_syntax::ForStmt& stmt) {
    const std::optional<std::int64_t> step =
        stmt.step ? constant_integer(*stmt.step, constants_) : std::int64_t{1};
    const st_syntax::TypeSpec* type = slot_types_[slot];
    const auto* named = type ? std::get_if<st_syntax::NamedType>(&type->node) : nullptr;
    const auto kind = named ? elementary_type(to_upper(named->name)) : std::nullopt;
    const auto range = kind ? integer_range(*kind) : std::nullopt;
    if (!step || *step == 0 || !range) return std::nullopt;
    const bool up = *step > 0;
    if (auto end = constant_integer(*stmt.end, constants_)) {
        const std::int64_t next = *end + *step;
        if (next >= range->first && next <= range->second) return std::nullopt;
    }
    const std::int64_t last = up ? range->second - *step : range->first - *step;
    if (last < range->first || last > range->second) return std::nullopt;  // a step too long
    emit(Opcode::LoadVar, static_cast<std::int32_t>(slot));
    emit(Opcode::PushDint, low_32_bits(last));
    // A DWORD compares with the number its bits mean as a DWORD.
    if (*kind == Elementary::Dword) emit(Opcode::IntToDword, 1);
    emit(up ? Opcode::Le : Opcode::Ge);
    return emit_jump(Opcode::JumpIfFalse);
}

void Generator::compile_while(const st_syntax::WhileStmt& stmt) {
    std::size_t head = here();
    compile_expr(*stmt.condition);
    std::size_t leave = emit_jump(Opcode::JumpIfFalse);
    loop_stack_.emplace_back();
    compile_body(stmt.body);
    emit_jump_to(Opcode::Jump, head);
    patch_jump(leave, here());
    close_loop(here(), head);
}

void Generator::compile_repeat(const st_syntax::RepeatStmt& stmt) {
    std::size_t head = here();
    loop_stack_.emplace_back();
    compile_body(stmt.body);
    std::size_t condition = here();
    compile_expr(*stmt.until);
    emit_jump_to(Opcode::JumpIfFalse, head);
    close_loop(here(), condition);
}

void Generator::compile_loop_jump(bool exit) {
    if (loop_stack_.empty()) return;
    std::size_t jump = emit_jump(Opcode::Jump);
    Loop& loop = loop_stack_.back();
    (exit ? loop.exits : loop.continues).push_back(jump);
}

void Generator::close_loop(std::size_t exit_target, std::size_t continue_target) {
    for (std::size_t jump : loop_stack_.back().exits) patch_jump(jump, exit_target);
    for (std::size_t jump : loop_stack_.back().continues) patch_jump(jump, continue_target);
    loop_stack_.pop_back();
}

// ---- calls

void Generator::compile_call_stmt(const st_syntax::Call& call) {
    if (const FbInstance* instance = find_instance(call.name)) {
        switch (instance->family) {
            case FbFamily::Timer:
                compile_timer_call(*instance, call);
                return;
            case FbFamily::Counter:
                compile_counter_call(*instance, call);
                return;
            case FbFamily::Edge:
                compile_edge_call(*instance, call);
                return;
        }
    }
    if (call.target || find_user_instance(call.name)) {
        compile_instance_call(call);
        return;
    }
    if (const Callee* callee = find_callee(call.name)) {
        compile_unit_call({callee, std::nullopt, intern_name(call.name)}, call);
        return;
    }
    // Nothing takes these values off the stack: a name that is no unit of the module (an
    // instance of a user function block, say) calls nothing.
    for (const st_syntax::Argument& arg : call.args) {
        if (arg.value) compile_expr(*arg.value);
    }
    emit(Opcode::CallPou, intern_name(call.name));
}

void Generator::compile_timer_call(const FbInstance& timer, const st_syntax::Call& call) {
    auto push_or = [&](const st_syntax::Argument* arg, Opcode fallback) {
        if (arg && arg->value) {
            compile_expr(*arg->value);
        } else {
            emit(fallback, 0);
        }
    };
    // Named arguments bind by name, so t(PT := T#5s) presets the timer and leaves IN false.
    if (has_named_input(call)) {
        push_or(find_input(call, "PT"), Opcode::PushTime);
        push_or(find_input(call, "IN"), Opcode::PushBool);
    } else {
        auto args = positional(call);
        push_or(args.size() >= 2 ? args[1] : nullptr, Opcode::PushTime);
        push_or(args.empty() ? nullptr : args[0], Opcode::PushBool);
    }
    emit(timer.call, timer.index);
    emit(Opcode::StoreVar, static_cast<std::int32_t>(timer.q_slot));
    emit(Opcode::StoreVar, static_cast<std::int32_t>(timer.value_slot));
    compile_output_bindings(timer, call);
}

void Generator::compile_counter_call(const FbInstance& counter, const st_syntax::Call& call) {
    auto push_input = [&](std::string_view name, Opcode fallback) {
        if (const st_syntax::Argument* arg = find_input(call, name)) {
            compile_expr(*arg->value);
        } else {
            emit(fallback, 0);
        }
    };
    push_input("PV", Opcode::PushDint);
    switch (counter.call) {
        case Opcode::CtdCall:
            push_input("LD", Opcode::PushBool);
            push_input("CD", Opcode::PushBool);
            break;
        case Opcode::CtudCall:
            push_input("LD", Opcode::PushBool);
            push_input("CD", Opcode::PushBool);
            push_input("R", Opcode::PushBool);
            push_input("CU", Opcode::PushBool);
            break;
        default:
            push_input("R", Opcode::PushBool);
            push_input("CU", Opcode::PushBool);
            break;
    }
    emit(counter.call, counter.index);
    emit(Opcode::StoreVar, static_cast<std::int32_t>(counter.q_slot));
    emit(Opcode::StoreVar, static_cast<std::int32_t>(counter.value_slot));
    compile_output_bindings(counter, call);
}

void Generator::compile_edge_call(const FbInstance& edge, const st_syntax::Call& call) {
    auto args = positional(call);
    const st_syntax::Argument* clk = has_named_input(call) ? find_input(call, "CLK")
                                     : args.empty()        ? nullptr
                                                           : args.front();
    if (clk && clk->value) {
        compile_expr(*clk->value);
    } else {
        emit(Opcode::PushBool, 0);
    }
    emit(edge.call, edge.index);
    emit(Opcode::StoreVar, static_cast<std::int32_t>(edge.q_slot));
    compile_output_bindings(edge, call);
}

// Q => done copies an output into a variable after the call, as done := t.Q would.
void Generator::compile_output_bindings(const FbInstance& instance, const st_syntax::Call& call) {
    for (const st_syntax::Argument& arg : call.args) {
        if (arg.kind != st_syntax::ArgumentKind::Output || !arg.value) continue;
        std::optional<std::size_t> slot;
        if (arg.name == "Q") {
            slot = instance.q_slot;
        } else if ((arg.name == "ET" && instance.family == FbFamily::Timer) ||
                   (arg.name == "CV" && instance.family == FbFamily::Counter)) {
            slot = instance.value_slot;
        }
        if (!slot) {
            push_error(fmt::format("Unknown output '{}' of '{}'", arg.name, call.name), arg.span);
            continue;
        }
        compile_store(*arg.value, [&] { emit(Opcode::LoadVar, static_cast<std::int32_t>(*slot)); });
    }
}

}  // namespace zq_stc::codegen
