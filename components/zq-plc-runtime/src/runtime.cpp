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
    const auto limit = std::chrono::duration_cast<milliseconds>(no_deadline - start).count() - 1;
    if (watchdog_ms_ >= static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0))) {
        return no_deadline;
    }
    return start + milliseconds(watchdog_ms_) + microseconds(1) - Instant(1);
}

double PlcRuntime::elapsed_since(Instant start) const {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(clock_->now() - start);
    return static_cast<double>(micros.count()) / 1000.0;
}

std::string PlcRuntime::watchdog_failure(double duration_ms) {
    state_ = types::RuntimeState::error(
        fmt::format("Cycle time {:.2f}ms exceeded watchdog {}ms", duration_ms, watchdog_ms_));
    return fmt::format("Watchdog timeout: {:.2f}ms", duration_ms);
}

std::unexpected<std::string> PlcRuntime::interrupted() {
    state_ = types::RuntimeState::stopped();
    return std::unexpected(std::string(interrupted_message));
}

std::expected<std::reference_wrapper<const types::CycleStats>, std::string>
PlcRuntime::execute_cycle() {
    const Instant start = clock_->now();
    state_ = types::RuntimeState::running();
    auto scan = vm_.execute(watchdog_deadline(start));
    if (!scan && scan.error().kind == Fault::Kind::Instruction) {
        return std::unexpected(std::move(scan.error().message));
    }
    if (!scan && scan.error().kind == Fault::Kind::Interrupted) return interrupted();
    const double duration = elapsed_since(start);
    stats_.record(duration);
    if (!scan || duration > static_cast<double>(watchdog_ms_)) {
        return std::unexpected(watchdog_failure(duration));
    }
    return std::cref(stats_);
}

std::expected<ExecutionState, std::string> PlcRuntime::step_instruction() {
    auto step = vm_.step();
    if (!step) return std::unexpected(std::move(step.error().message));
    return *step;
}

std::expected<ExecutionState, std::string> PlcRuntime::continue_from_breakpoint() {
    const Instant start = clock_->now();
    auto run = vm_.resume(watchdog_deadline(start));
    if (run) return *run;
    if (run.error().kind == Fault::Kind::Interrupted) return interrupted();
    if (run.error().kind == Fault::Kind::Watchdog) {
        return std::unexpected(watchdog_failure(elapsed_since(start)));
    }
    return std::unexpected(std::move(run.error().message));
}

std::optional<std::size_t> PlcRuntime::current_pc_line() const {
    const std::size_t pc = vm_.pc();
    return pc < line_of_instruction_.size() ? line_of_instruction_[pc] : std::nullopt;
}

void PlcRuntime::set_breakpoint_line(std::size_t line) {
    for (const auto& entry : line_map_) {
        if (entry.line == line) vm_.add_breakpoint(entry.instruction_index);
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

void PlcRuntime::restore_variables(const memory::VariableValues& values) {
    for (const auto& [name, value] : values) {
        (void)vm_.memory().set_variable(name, value);  // a name the program lacks is skipped
    }
}

vm::FbSnapshot PlcRuntime::snapshot_fb_state() const {
    return vm_.snapshot_fb_state();
}

void PlcRuntime::restore_fb_state(const vm::FbSnapshot& snapshot) {
    vm_.restore_fb_state(snapshot);
}

}  // namespace zq_plc_runtime
