#pragma once
// The bytecode interpreter: runs the instruction list of a CompiledModule on an operand stack
// of PlcValues, over the memory model and the function-block instances.
//
//   Vm vm(module, clock);
//   auto scan = vm.execute(deadline);     // one scan from instruction 0
//   auto where = vm.step();               // one instruction of the debugging pass
//   auto stop = vm.resume(deadline);      // the debugging pass on to a breakpoint or its end
//
// A debugging pass starts at instruction 0 when none is in progress and is in progress while
// a step or a resume stopped inside it; `execute` always starts a fresh scan and ends it.
// Every pass that starts at instruction 0 begins with empty stacks.

#include "zq_plc_runtime/clock.hpp"
#include "zq_plc_runtime/counter.hpp"
#include "zq_plc_runtime/memory.hpp"
#include "zq_plc_runtime/timer.hpp"

#include <zq_plc_types/array_bounds.hpp>
#include <zq_plc_types/module.hpp>
#include <zq_plc_types/value.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace zq_plc_runtime::vm {

using zq_plc_types::PlcValue;

struct RegisterCode;

class ExecutionState {
  public:
    enum class Kind { Paused, Breakpoint, Completed };

    static ExecutionState paused() { return ExecutionState{Kind::Paused, 0}; }
    static ExecutionState breakpoint(std::size_t index) { return {Kind::Breakpoint, index}; }
    static ExecutionState completed() { return ExecutionState{Kind::Completed, 0}; }

    Kind kind() const { return kind_; }
    // The instruction a `Breakpoint` stopped before (0 for the other kinds).
    std::size_t index() const { return index_; }

    bool operator==(const ExecutionState&) const = default;

  private:
    ExecutionState(Kind kind, std::size_t index) : kind_(kind), index_(index) {}
    Kind kind_;
    std::size_t index_;
};

// Why a run ended without reaching a breakpoint or the end.
struct Fault {
    enum class Kind { Instruction, Watchdog, Interrupted };
    Kind kind;
    std::string message;  // the instruction's error text; empty for the other kinds
    bool operator==(const Fault&) const = default;
};

using RunResult = std::expected<ExecutionState, Fault>;

struct FbSnapshot {
    std::vector<timer::TimerInstance> timers;
    std::vector<counter::CounterInstance> counters;
    std::vector<bool> edges;  // previous CLK of each edge detector
    bool operator==(const FbSnapshot&) const = default;
};

// Bounds that keep one faulty program from exhausting memory.
inline constexpr std::size_t stack_limit = 4096;
inline constexpr std::size_t call_depth_limit = 256;
inline constexpr std::size_t instance_limit = 65536;

class Vm {
  public:
    Vm(const zq_plc_types::CompiledModule& module, std::shared_ptr<const Clock> clock);

    // One scan from instruction 0, ignoring breakpoints only in that none is set; ends any
    // debugging pass. Stops with `Watchdog` once the clock passes `deadline`.
    RunResult execute(Instant deadline = no_deadline);
    // Executes one instruction of the debugging pass (starting one when none is in progress).
    RunResult step();
    // Runs the debugging pass (starting one when none is in progress) over the breakpoint it
    // stands on to the next breakpoint or the end.
    RunResult resume(Instant deadline = no_deadline);
    bool pass_in_progress() const { return pass_in_progress_; }
    // Starts a debugging pass standing before instruction 0, nothing executed (none in an empty
    // program).
    void begin_pass();
    // Abandons the pass in progress where it stands.
    void end_pass();
    // A flag another thread may raise: while it is up, a scan or a resume ends with
    // `Interrupted` where it would read the watchdog clock.
    void set_interrupt(std::shared_ptr<const std::atomic<bool>> flag) {
        interrupt_ = std::move(flag);
    }

    // Scans outside debugging run the typed register code translated from the instructions
    // when the module is loaded; switched off they run the stack code (benchmarks and tests
    // compare the two).
    void set_register_code(bool enabled) { register_code_ = enabled; }
    bool register_code() const { return register_code_; }

    std::size_t pc() const { return pc_; }
    std::size_t instruction_count() const { return plain_.size() - 1; }

    void add_breakpoint(std::size_t index) { breakpoints_.insert(index); }
    void remove_breakpoint(std::size_t index) { breakpoints_.erase(index); }
    const std::unordered_set<std::size_t>& breakpoints() const { return breakpoints_; }

    memory::MemoryModel& memory() { return memory_; }
    const memory::MemoryModel& memory() const { return memory_; }

    FbSnapshot snapshot_fb_state() const;
    void restore_fb_state(const FbSnapshot& snapshot);

    // The operand stack, bottom first, and the return indices of the calls in progress.
    std::span<const PlcValue> stack() const;
    std::span<const std::uint32_t> call_stack() const;

    // An instruction as the loop wants it: the operand decoded once (jump targets absolute,
    // constants and callees resolved) instead of at every execution.
    struct Op {
        std::uint8_t code;  // an Opcode's byte, or 0 for the end marker
        std::int32_t arg;
    };

  private:
    void decode(const zq_plc_types::CompiledModule& module);
    std::int64_t array_bounds(const zq_plc_types::CompiledModule& module,
                              std::optional<std::int32_t> operand);
    void fuse();
    std::uint8_t superinstruction_at(std::size_t at) const;
    void fuse_aggregates();
    std::uint8_t element_read(std::size_t at, std::size_t k,
                              const std::vector<bool>& entries) const;
    // Backward transfers (loop iterations, calls) between two readings of the watchdog clock.
    static constexpr unsigned watchdog_interval = 1024;

    // `budget` is what remains of the watchdog interval when a scan moves over from the
    // register code.
    // `plain_code` runs the plain instructions without the debugger's stops: the register
    // code hands over to them where its stack holds an array that the superinstructions
    // would leave in its variable.
    template <bool Debug>
    RunResult run(std::size_t start, Instant deadline, bool stop_after_one,
                  unsigned budget = watchdog_interval, bool plain_code = false);
    RunResult run_registers(Instant deadline);
    RunResult run_registers_from(std::size_t first, Instant deadline, unsigned budget);
    bool load_registers();
    bool return_to_registers(std::size_t pc, unsigned budget);
    void write_back_registers();
    void spill_registers(std::size_t exit);
    RunResult go_on_in_stack_code(std::size_t pc, Instant deadline, unsigned budget);
    template <std::uint8_t Code>
    std::size_t run_fused(std::size_t at, PlcValue*& top, const PlcValue* limit);
    RunResult debug_run(Instant deadline, bool stop_after_one);
    RunResult stop_paused(std::size_t at, std::size_t next, std::ptrdiff_t depth);
    RunResult stop_at_breakpoint(std::size_t at, std::ptrdiff_t depth);
    void clear_stacks();
    // The bounds the element instruction at `at` names, if it names any.
    const zq_plc_types::ArrayBounds* bounds_at(std::size_t at) const {
        const std::int32_t k = plain_[at].arg;
        return k < 0 ? nullptr : &bounds_[static_cast<std::size_t>(k)];
    }

    std::vector<Op> plain_;  // decoded instructions and a final end marker
    std::vector<Op> fast_;   // the same with superinstructions, for runs outside debugging
    std::shared_ptr<RegisterCode> registers_;  // the same as register code, for scans
    std::vector<bool> inside_array_run_;       // instructions inside an aggregate run of fast_
    std::vector<PlcValue> constants_;          // PushString / PushEnum operands, decoded
    std::vector<zq_plc_types::ArrayBounds> bounds_;  // element instructions' operands, decoded
    memory::MemoryModel memory_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<const std::atomic<bool>> interrupt_;
    std::unique_ptr<PlcValue[]> stack_;
    std::size_t stack_size_ = 0;
    std::vector<std::uint32_t> call_stack_;
    std::vector<timer::TimerInstance> timers_;
    std::vector<counter::CounterInstance> counters_;
    std::vector<bool> edges_;
    std::unordered_set<std::size_t> breakpoints_;
    std::size_t pc_ = 0;
    bool pass_in_progress_ = false;
    bool register_code_ = true;
    // The stack code may hand a scan back to the register code (set while run_registers runs);
    // where and with what budget it does, for run_registers to go on there.
    bool registers_resumable_ = false;
    std::size_t resume_op_ = 0;
    std::optional<unsigned> resume_budget_;
};

}  // namespace zq_plc_runtime::vm
