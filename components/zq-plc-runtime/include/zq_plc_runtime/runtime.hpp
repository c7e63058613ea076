#pragma once
// PlcRuntime: the one object through which the backend runs a compiled program. It runs one
// scan per `execute_cycle`, measures it against the watchdog time and keeps the statistics
// and state the interface shows; it also offers single steps, continue, line breakpoints,
// force, the watch list and the snapshots that carry a program's state into a new runtime.
//
//   PlcRuntime runtime(10, 1000, module);            // cycle time, watchdog time (ms), module
//   auto stats = runtime.execute_cycle();            // the statistics, or an error text
//   runtime.set_breakpoint_line(4);
//   runtime.execute_cycle();                         // pauses at the breakpoint (scan_paused)
//   auto where = runtime.step_instruction();         // on to the next line
//   auto rest = runtime.continue_from_breakpoint();  // Breakpoint / Completed, or an error
//   runtime.force_variable("Start", PlcValue::boolean(true));
//   auto records = runtime.watch_variables();
//
// No threads and no locks: the owner serialises every call. The clock behind timers and cycle
// measurement is the host's monotonic clock unless another is given.

#include "zq_plc_runtime/clock.hpp"
#include "zq_plc_runtime/memory.hpp"
#include "zq_plc_runtime/types.hpp"
#include "zq_plc_runtime/vm.hpp"

#include <zq_plc_types/module.hpp>
#include <zq_plc_types/value.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq_plc_runtime {

// The error text of a scan or a continue ended by the interrupt flag.
inline constexpr std::string_view interrupted_message = "Execution interrupted";

class PlcRuntime {
  public:
    // The cycle time is kept for the caller that paces the scans; the engine does not use it.
    PlcRuntime(std::uint64_t cycle_ms, std::uint64_t watchdog_ms,
               zq_plc_types::CompiledModule module,
               std::shared_ptr<const Clock> clock = steady_clock());

    // One scan from instruction 0; answers the statistics it updated (the runtime's own, not a
    // copy: a small program scans faster than its history copies). A scan that comes to a
    // breakpoint pauses before it: the state becomes `Paused`, the scan stays in progress
    // (`scan_paused`) and counts as a cycle only when a continue or a step ends it. A scan paused
    // earlier is abandoned first (`stop`). Fails with the interpreter's error text (the state
    // becomes `Error` with it) or, when the scan takes longer than the watchdog time, with
    // "Watchdog timeout: {ms}ms" and the `Error` state; a scan that runs on past the watchdog
    // time is stopped there and fails the same way.
    std::expected<std::reference_wrapper<const types::CycleStats>, std::string> execute_cycle();
    // Step Into: from where the scan is paused on to the next source line (into a called unit,
    // out of it at its end); with no scan paused, a scan begins, paused before its first
    // line. A step that ends the scan counts the cycle and begins the next scan the same way.
    // Always answers `Paused` (or `Completed` for an empty program).
    std::expected<vm::ExecutionState, std::string> step_instruction();
    // From where the scan is paused on to the next breakpoint or the end of the scan; with no
    // scan paused, a new scan from instruction 0. A scan that ends is counted, and the state
    // goes back to what it was before the scan paused: `Running` in a run, else `Paused`.
    std::expected<vm::ExecutionState, std::string> continue_from_breakpoint();
    // Single Scan: the paused scan on to its next breakpoint or end, or else one whole scan;
    // the state is `Paused` afterwards. A run paused inside a scan stays paused: when the scan
    // ends, the next one begins, paused before its first line.
    std::expected<vm::ExecutionState, std::string> single_scan();
    // Ends the run: a paused scan is abandoned and what it wrote is undone, so that the values
    // are those of the last complete scan; the state becomes `Stopped`.
    void stop();
    // A scan is in progress, paused at a breakpoint or after a step.
    bool scan_paused() const { return vm_.pass_in_progress(); }
    // Time the paused scan has run so far, in milliseconds: what the watchdog counts of it.
    double paused_scan_ms() const { return scan_ms_; }
    // A flag that another thread raises to end a scan, a step or a continue within moments, at
    // the point where the watchdog clock is read: the call then fails with `interrupted_message`,
    // counts nothing in the statistics and leaves the runtime `Stopped`. Its owner lowers it
    // again.
    void set_interrupt(std::shared_ptr<const std::atomic<bool>> flag) {
        vm_.set_interrupt(std::move(flag));
    }

    // See Vm::set_register_code.
    void set_register_code(bool enabled) { vm_.set_register_code(enabled); }

    std::optional<std::size_t> current_pc_line() const;
    void set_breakpoint_line(std::size_t line);
    void clear_breakpoint_line(std::size_t line);
    // Sorted, without duplicates.
    std::vector<std::size_t> get_breakpoint_lines() const;

    std::expected<void, std::string> force_variable(std::string_view name,
                                                    zq_plc_types::PlcValue value);
    void unforce_variable(std::string_view name);
    std::vector<WatchedVariable> watch_variables() const;

    memory::VariableValues snapshot_variables() const;
    // Names the program does not have are skipped; values take the slot's declared kind.
    void restore_variables(const memory::VariableValues& values);
    vm::FbSnapshot snapshot_fb_state() const;
    void restore_fb_state(const vm::FbSnapshot& snapshot);

    const types::RuntimeState& state() const { return state_; }
    const types::CycleStats& statistics() const { return stats_; }
    std::uint64_t cycle_ms() const { return cycle_ms_; }
    std::uint64_t watchdog_ms() const { return watchdog_ms_; }
    const std::vector<zq_plc_types::Instruction>& instructions() const { return instructions_; }
    const std::vector<zq_plc_types::LineEntry>& line_map() const { return line_map_; }
    const vm::Vm& vm() const { return vm_; }

  private:
    // The values a paused scan may have to give back, taken before a scan that may pause.
    struct ScanStart {
        memory::MemoryModel::Contents memory;
        vm::FbSnapshot blocks;
    };
    void keep_scan_start();
    void begin_paused_scan();
    // The outcome of a run of the scan in progress that began at `start`: paused again, or
    // the scan ended (counted, the state `after_scan_`), or failed.
    std::expected<vm::ExecutionState, std::string> settle(vm::RunResult run, Instant start);
    // One line further in the scan in progress.
    std::expected<vm::ExecutionState, std::string> step_line();
    std::optional<std::size_t> line_at(std::size_t index) const {
        return index < line_of_instruction_.size() ? line_of_instruction_[index] : std::nullopt;
    }
    Instant watchdog_deadline(Instant start) const;
    Instant scan_deadline(Instant start) const;
    // Duration from `start` until now in whole microseconds, as milliseconds.
    double elapsed_since(Instant start) const;
    // Puts the runtime into `Error` for an overrun of `duration_ms` and answers the error text.
    std::string watchdog_failure(double duration_ms);
    // Puts the runtime into `Stopped` and answers `interrupted_message`.
    std::unexpected<std::string> interrupted();

    std::uint64_t cycle_ms_;
    std::uint64_t watchdog_ms_;
    std::vector<zq_plc_types::Instruction> instructions_;
    std::vector<zq_plc_types::LineEntry> line_map_;
    std::vector<std::optional<std::size_t>> line_of_instruction_;  // first pair of each index
    std::shared_ptr<const Clock> clock_;
    vm::Vm vm_;
    types::CycleStats stats_;
    types::RuntimeState state_ = types::RuntimeState::stopped();
    double scan_ms_ = 0;  // time the scan in progress has run while not paused
    std::optional<ScanStart> scan_start_;
    types::RuntimeState after_scan_ = types::RuntimeState::paused();  // when the paused scan ends
};

}  // namespace zq_plc_runtime
