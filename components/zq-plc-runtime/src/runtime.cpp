/*
 * Runs a compiled PLC program one scan at a time on a virtual machine, times each scan against a
 * watchdog, and adds stepping and breakpoints by source line. Whole cycles, steps and resumed runs
 * hand their result to settle, which either leaves the scan paused or closes it and sets the next
 * state. A paused scan carries three things between calls: the time it has run, the state to take
 * when it ends, and a copy of memory and function block state from its start. Stopping uses that
 * copy to undo a half-finished scan.
 */
#include "zq_plc_runtime/runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace zq_plc_runtime {

using vm::ExecutionState;
using vm::Fault;

PlcRuntime::PlcRuntime(std::uint64_t cycle_ms, std::uint64_t watchdog_ms,
                       zq_plc_types::CompiledModule module, std::shared_ptr<const Clock> clock)
    : cycle_ms_(cycle_ms),
      watchdog_ms_(watchdog_ms),
      clock_(std::move(clock)),
      vm_(module, clock_) {
    // The table must be built and the machine constructed before the instructions are moved out of
    // the module below.
    line_of_instruction_.resize(module.instructions.size());
    for (const auto& entry : module.line_map) {
        if (entry.instruction_index < line_of_instruction_.size() &&
            !line_of_instruction_[entry.instruction_index]) {
            line_of_instruction_[entry.instruction_index] = entry.line;
        }
    }
    instructions_ = std::move(module.instructions);
    line_map_ = std::move(module.line_map);
}

// The latest instant at which the whole microseconds elapsed since `start` do not yet exceed
// the watchdog time; a watchdog time too long to express never expires.
Instant PlcRuntime::watchdog_deadline(Instant start) const {
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    // The spare millisecond leaves room for the microsecond added in the return below, so that sum
    // cannot overflow.
    const auto limit = std::chrono::duration_cast<milliseconds>(no_deadline - start).count() - 1;
    if (watchdog_ms_ >= static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0))) {
        return no_deadline;
    }
    // With a 50 ms watchdog, the deadline is one clock tick short of 50.001 ms, because
    // elapsed_since drops fractions of a microsecond and settle fails a scan only above 50.000.
    return start + milliseconds(watchdog_ms_) + microseconds(1) - Instant(1);
}

// Whole microseconds as milliseconds, so 1234.9 µs gives 1.234. The rounding down must stay in
// step with watchdog_deadline, or the machine and settle would disagree about a scan at the limit.
double PlcRuntime::elapsed_since(Instant start) const {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(clock_->now() - start);
    return static_cast<double>(micros.count()) / 1000.0;
}

// The limit goes into the state's message, while the returned error carries just the measured
// time.
std::string PlcRuntime::watchdog_failure(double duration_ms) {
    state_ = types::RuntimeState::error(
        fmt::format("Cycle time {:.2f}ms exceeded watchdog {}ms", duration_ms, watchdog_ms_));
    return fmt::format("Watchdog timeout: {:.2f}ms", duration_ms);
}

std::unexpected<std::string> PlcRuntime::interrupted() {
    state_ = types::RuntimeState::stopped();
    return std::unexpected(std::string(interrupted_message));
}

void PlcRuntime::keep_scan_start() {
    scan_start_ = ScanStart{vm_.memory().contents(), vm_.snapshot_fb_state()};
}

// Leaves the machine before the first instruction without running it. The copy is taken before the
// pass begins so that stop can return to this point. after_scan_ is left alone, so callers choose
// it beforehand.
void PlcRuntime::begin_paused_scan() {
    keep_scan_start();
    vm_.begin_pass();
    scan_ms_ = 0;
    if (scan_paused()) state_ = types::RuntimeState::paused();
}

// Turns a machine result into runtime state. A pause adds this stretch's time to scan_ms_ and
// skips the watchdog check; any other outcome ends the scan and drops its starting copy.
std::expected<ExecutionState, std::string> PlcRuntime::settle(vm::RunResult run, Instant start) {
    const double active = scan_ms_ + elapsed_since(start);
    if (run && scan_paused()) {
        scan_ms_ = active;
        state_ = types::RuntimeState::paused();
        return *run;
    }
    scan_ms_ = 0;
    scan_start_.reset();
    // Interrupted scans and instruction faults return before the statistics are recorded, so
    // neither counts as a cycle. Any other fault is recorded and reported as a watchdog timeout.
    if (!run && run.error().kind == Fault::Kind::Interrupted) return interrupted();
    if (!run && run.error().kind == Fault::Kind::Instruction) {
        state_ = types::RuntimeState::error(run.error().message);
        return std::unexpected(std::move(run.error().message));
    }
    stats_.record(active);
    // Stepping passes no deadline to the machine, so a stepped scan that ran too long is caught
    // here, when it ends.
    if (!run || active > static_cast<double>(watchdog_ms_)) {
        return std::unexpected(watchdog_failure(active));
    }
    state_ = after_scan_;
    return ExecutionState::completed();
}

// The watchdog counts only the time the scan in progress has run, not the time it stood paused.
Instant PlcRuntime::scan_deadline(Instant start) const {
    const auto ran = std::chrono::microseconds(static_cast<std::int64_t>(scan_ms_ * 1000.0));
    // Moving the start back charges earlier stretches to the limit: with a 100 ms watchdog and 30
    // ms already run, about 70 ms remain.
    return watchdog_deadline(start - ran);
}

std::expected<std::reference_wrapper<const types::CycleStats>, std::string>
PlcRuntime::execute_cycle() {
    // A scan left paused is rolled back first, so the cycle starts from the values that scan
    // started with and with scan_ms_ at zero.
    if (scan_paused()) stop();
    const Instant start = clock_->now();
    state_ = types::RuntimeState::running();
    after_scan_ = state_;
    // Without breakpoints the cycle is spared the cost of copying memory.
    if (!vm_.breakpoints().empty()) keep_scan_start();
    auto scan = settle(vm_.execute(watchdog_deadline(start)), start);
    if (!scan) return std::unexpected(std::move(scan.error()));
    return std::cref(stats_);
}

// With no scan in progress, the first call just opens one and stands before its first line; later
// calls execute.
std::expected<ExecutionState, std::string> PlcRuntime::step_instruction() {
    if (!scan_paused()) {
        after_scan_ = state_.kind() == types::RuntimeState::Kind::Running
                          ? types::RuntimeState::running()
                          : types::RuntimeState::paused();
        begin_paused_scan();
        return scan_paused() ? ExecutionState::paused() : ExecutionState::completed();
    }
    return step_line();
}

// One instruction at a time until the scan stands on another line, in another unit, or back
// at an earlier instruction of the same line (the next round of a loop written on one line).
// Every loop jumps back, so a step always ends.
std::expected<ExecutionState, std::string> PlcRuntime::step_line() {
    const std::optional<std::size_t> line = line_at(vm_.pc());
    const std::size_t depth = vm_.call_stack().size();
    const Instant start = clock_->now();
    vm::RunResult step = ExecutionState::paused();
    for (;;) {
        const std::size_t at = vm_.pc();
        step = vm_.step();
        if (!step || !scan_paused()) break;
        const std::size_t pc = vm_.pc();
        if (pc <= at || vm_.call_stack().size() != depth || line_at(pc) != line) break;
    }
    auto settled = settle(std::move(step), start);
    if (!settled || scan_paused()) return settled;
    // The step finished the scan, so the next one opens at once. after_scan_ keeps its value, and
    // a later continue still ends in the same state.
    begin_paused_scan();
    return ExecutionState::paused();
}

std::expected<ExecutionState, std::string> PlcRuntime::continue_from_breakpoint() {
    if (!scan_paused()) {
        after_scan_ = state_.kind() == types::RuntimeState::Kind::Running
                          ? types::RuntimeState::running()
                          : types::RuntimeState::paused();
        // A scan already paused keeps its earlier copy; taking a new one midway would make stop
        // restore half-finished values.
        keep_scan_start();
    }
    const Instant start = clock_->now();
    return settle(vm_.resume(scan_deadline(start)), start);
}

// A run paused inside a scan stays paused: at the end of the scan the next one begins,
// paused before its first line.
std::expected<ExecutionState, std::string> PlcRuntime::single_scan() {
    const bool run_paused =
        scan_paused() && after_scan_.kind() == types::RuntimeState::Kind::Running;
    if (!scan_paused()) keep_scan_start();
    if (!run_paused) after_scan_ = types::RuntimeState::paused();
    const Instant start = clock_->now();
    auto scan = settle(vm_.resume(scan_deadline(start)), start);
    // settle has just set the state to running, so opening the next scan puts it back to paused.
    // The caller still gets the result of the scan that ended.
    if (scan && run_paused && !scan_paused()) begin_paused_scan();
    return scan;
}

void PlcRuntime::stop() {
    if (scan_paused()) {
        vm_.end_pass();
        // Memory and function block state go back together, since restoring one alone would mix
        // values from two moments of the scan.
        if (scan_start_) {
            vm_.memory().restore(std::move(scan_start_->memory));
            vm_.restore_fb_state(scan_start_->blocks);
        }
    }
    scan_start_.reset();
    scan_ms_ = 0;
    state_ = types::RuntimeState::stopped();
}

std::optional<std::size_t> PlcRuntime::current_pc_line() const {
    const std::size_t pc = vm_.pc();
    return pc < line_of_instruction_.size() ? line_of_instruction_[pc] : std::nullopt;
}

// A line's breakpoint stands before the first instruction of each stretch of the line's
// instructions, so that a scan stops once where it comes to the line, not at every
// instruction of it.
void PlcRuntime::set_breakpoint_line(std::size_t line) {
    for (std::size_t index = 0; index < line_of_instruction_.size(); ++index) {
        if (line_of_instruction_[index] == line &&
            (index == 0 || line_of_instruction_[index - 1] != line)) {
            vm_.add_breakpoint(index);
        }
    }
}

void PlcRuntime::clear_breakpoint_line(std::size_t line) {
    for (const auto& entry : line_map_) {
        if (entry.line == line) vm_.remove_breakpoint(entry.instruction_index);
    }
}

std::vector<std::size_t> PlcRuntime::get_breakpoint_lines() const {
    std::vector<std::size_t> lines;
    for (const std::size_t index : vm_.breakpoints()) {
        if (index < line_of_instruction_.size() && line_of_instruction_[index]) {
            lines.push_back(*line_of_instruction_[index]);
        }
    }
    // Several breakpoints can share a line, and unique drops only adjacent repeats, so the sort
    // must come first.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

std::expected<void, std::string> PlcRuntime::force_variable(std::string_view name,
                                                            zq_plc_types::PlcValue value) {
    return vm_.memory().force_variable(name, std::move(value));
}

void PlcRuntime::unforce_variable(std::string_view name) {
    vm_.memory().unforce_variable(name);
}

std::vector<WatchedVariable> PlcRuntime::watch_variables() const {
    return vm_.memory().watch_variables();
}

memory::VariableValues PlcRuntime::snapshot_variables() const {
    return vm_.memory().snapshot();
}

// Variables missing from the given values keep what they hold, and one that cannot be set does not
// hold up the rest.
void PlcRuntime::restore_variables(const memory::VariableValues& values) {
    for (const auto& [name, value] : values) {
        (void)vm_.memory().set_variable(name, value);  // a name the program lacks is skipped
    }
}

// Covers function blocks alone; variables are saved separately by snapshot_variables, so a full
// save takes both.
vm::FbSnapshot PlcRuntime::snapshot_fb_state() const {
    return vm_.snapshot_fb_state();
}

void PlcRuntime::restore_fb_state(const vm::FbSnapshot& snapshot) {
    vm_.restore_fb_state(snapshot);
}

}  // namespace zq_plc_runtime
