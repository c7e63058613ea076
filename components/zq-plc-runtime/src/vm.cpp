/*
 * Holds what a scan needs between runs of the interpreter loop and chooses the form in which it
 * runs: the debugging loop once a breakpoint is set, the register code when there is one and
 * nothing is forced, the fast stack code otherwise. Stepping and resuming go on from pc_ while
 * pass_in_progress_ is true and start at instruction 0 when it is not. The stop functions
 * therefore write position and stack depth back before they return.
 */
#include "zq_plc_runtime/vm.hpp"

#include <algorithm>
#include <memory>

namespace zq_plc_runtime::vm {

using zq_plc_types::CompiledModule;

namespace {

template <typename List>
void overlay(List& mine, const List& snapshot) {
    // Grows but does not shrink: instances past the end of the snapshot keep their present state.
    if (mine.size() < snapshot.size()) mine.resize(snapshot.size());
    std::copy(snapshot.begin(), snapshot.end(), mine.begin());
}

}  // namespace

Vm::Vm(const CompiledModule& module, std::shared_ptr<const Clock> clock)
    : memory_(module.variable_slots),
      clock_(std::move(clock)),
      stack_(std::make_unique<PlcValue[]>(stack_limit)) {
    decode(module);
    call_stack_.reserve(call_depth_limit);
}

void Vm::clear_stacks() {
    // Overwriting the used slots releases texts and aggregates, since later pushes construct over
    // a slot without destroying what it holds.
    std::fill_n(stack_.get(), stack_size_, PlcValue());
    stack_size_ = 0;
    call_stack_.clear();
}

// Breakpoints and forces want the instructions as they stand, so those scans run the stack
// code; the register code reads variables as their declared kinds, which a force may break.
RunResult Vm::execute(Instant deadline) {
    pass_in_progress_ = false;
    clear_stacks();
    // Cleared so that a stack run started below does not try to return to registers.
    registers_resumable_ = false;
    if (!breakpoints_.empty()) return run<true>(0, deadline, false);
    if (register_code_ && !memory_.any_forced() && instruction_count() > 0) {
        return run_registers(deadline);
    }
    return run<false>(0, deadline, false);
}

void Vm::begin_pass() {
    clear_stacks();
    pc_ = 0;
    pass_in_progress_ = instruction_count() > 0;
}

void Vm::end_pass() {
    clear_stacks();
    pass_in_progress_ = false;
}

RunResult Vm::step() {
    return debug_run(no_deadline, true);
}

RunResult Vm::resume(Instant deadline) {
    return debug_run(deadline, false);
}

// A step executed the instruction at `at`; the pass stays in progress while `next` is inside
// the program.
RunResult Vm::stop_paused(std::size_t at, std::size_t next, std::ptrdiff_t depth) {
    stack_size_ = static_cast<std::size_t>(depth);
    pass_in_progress_ = next < instruction_count();
    // After the last instruction pc_ stays on it instead of pointing past the end.
    pc_ = pass_in_progress_ ? next : at;
    return ExecutionState::paused();
}

RunResult Vm::stop_at_breakpoint(std::size_t at, std::ptrdiff_t depth) {
    pc_ = at;
    stack_size_ = static_cast<std::size_t>(depth);
    pass_in_progress_ = true;
    return ExecutionState::breakpoint(at);
}

RunResult Vm::debug_run(Instant deadline, bool stop_after_one) {
    if (pass_in_progress_) return run<true>(pc_, deadline, stop_after_one);
    clear_stacks();
    return run<true>(0, deadline, stop_after_one);
}

FbSnapshot Vm::snapshot_fb_state() const {
    return {timers_, counters_, edges_};
}

void Vm::restore_fb_state(const FbSnapshot& snapshot) {
    overlay(timers_, snapshot.timers);
    overlay(counters_, snapshot.counters);
    overlay(edges_, snapshot.edges);
}

std::span<const PlcValue> Vm::stack() const {
    return {stack_.get(), stack_size_};
}

std::span<const std::uint32_t> Vm::call_stack() const {
    return call_stack_;
}

}  // namespace zq_plc_runtime::vm
