// The runtime facade: cycles, statistics, the watchdog, debugging by line, force and watch,
// and carrying state into a new runtime.

#include "zq_plc_runtime/runtime.hpp"

#include "assembler.hpp"
#include "test_clocks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zq_plc_runtime::Instant;
using zq_plc_runtime::ManualClock;
using zq_plc_runtime::PlcRuntime;
using zq_plc_runtime::testing::Program;
using zq_plc_runtime::testing::ScriptedClock;
using zq_plc_runtime::testing::TickingClock;
using zq_plc_runtime::types::RuntimeState;
using zq_plc_runtime::vm::ExecutionState;
using zq_plc_runtime::vm::FbSnapshot;
using zq_plc_types::Opcode;
using zq_plc_types::PlcValue;

// Counts every scan in `n` and runs one TON and one CTU.
Program counter_program() {
    // The slots are numbered in this order, n 0, t.Q 1 and t.ET 2; tests below read the watch list
    // by these positions, so a new variable belongs at the end.
    Program p;
    const auto n = p.var("n", PlcValue::int_(0));
    const auto q = p.var("t.Q", PlcValue::boolean(false));
    const auto et = p.var("t.ET", PlcValue::time(0));
    p.at(2).op(Opcode::LoadVar, n).op(Opcode::PushDint, 1).op(Opcode::Add).op(Opcode::StoreVar, n);
    // The preset goes on the stack first and IN on top of it. The call leaves Q above ET, which is
    // why q is stored before et.
    p.at(3).op(Opcode::PushTime, 100).op(Opcode::PushBool, 1).op(Opcode::TonCall, 0);
    p.at(3).op(Opcode::StoreVar, q).op(Opcode::StoreVar, et);
    // PV, reset and CU are pushed in that order. CU is 1 in every scan, so only the first scan has
    // an edge and the count stays at 1 however many follow.
    p.at(4).op(Opcode::PushDint, 10).op(Opcode::PushBool, 0).op(Opcode::PushBool, 1);
    p.at(4).op(Opcode::CtuCall, 0).op(Opcode::Halt).op(Opcode::Halt);
    return p;
}

std::shared_ptr<ScriptedClock> cycle_lasting(Instant duration) {
    // The first reading starts the cycle and the second ends it, so a program of a single Halt
    // seems to last exactly `duration`. Further readings repeat the second.
    return std::make_shared<ScriptedClock>(std::vector<Instant>{Instant{0}, duration});
}

TEST(Cycle, WatchdogPassesAtItsLimitAndFailsJustOver) {
    Program p;
    p.op(Opcode::Halt);
    // The second argument is the watchdog limit in milliseconds. A cycle of exactly 1000 ms must
    // pass, so the check has to be "greater than", not "at least".
    PlcRuntime at_limit(10, 1000, p.module, cycle_lasting(1000ms));
    const auto ok = at_limit.execute_cycle();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->get().last_cycle_ms, 1000.0);
    EXPECT_EQ(at_limit.state(), RuntimeState::running());

    // 1000010 us is 10 us over the limit. The error and the state text both show the time with its
    // fraction, 1000.01ms.
    PlcRuntime over(10, 1000, p.module, cycle_lasting(1000010us));
    const auto failed = over.execute_cycle();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Watchdog timeout: 1000.01ms");
    EXPECT_EQ(over.state(), RuntimeState::error("Cycle time 1000.01ms exceeded watchdog 1000ms"));
    EXPECT_EQ(over.statistics().cycle_count, 1u) << "the overrun cycle is counted";
    EXPECT_EQ(over.state().text(), "error");
}

TEST(Cycle, NextCycleAfterAWatchdogFailureRunsAgain) {
    Program p;
    p.op(Opcode::Halt);
    // The readings work in pairs, start and end: the first cycle lasts 20 ms, over the limit of 5,
    // the second 31 - 30 = 1 ms.
    auto clock =
        std::make_shared<ScriptedClock>(std::vector<Instant>{Instant{0}, 20ms, 30ms, 31ms});
    PlcRuntime runtime(10, 5, p.module, clock);
    EXPECT_FALSE(runtime.execute_cycle());
    EXPECT_EQ(runtime.state().kind(), RuntimeState::Kind::Error);
    EXPECT_TRUE(runtime.execute_cycle());
    EXPECT_EQ(runtime.state(), RuntimeState::running());
    // The failed cycle is part of the statistics: the maximum is its 20 ms and the average (20 +
    // 1) / 2 = 10.5.
    EXPECT_EQ(runtime.statistics().max_cycle_ms, 20.0);
    EXPECT_EQ(runtime.statistics().avg_cycle_ms, 10.5);
}

TEST(Cycle, EndlessScanIsStoppedByTheWatchdog) {
    Program p;
    // Jump offsets count from the jump itself, so 0 jumps to the same instruction for ever.
    p.op(Opcode::Jump, 0);
    // Time moves 1 ms with each reading, so the scan passes the 50 ms limit by reading the clock,
    // without the test waiting in real time.
    PlcRuntime runtime(10, 50, p.module, std::make_shared<TickingClock>(1ms));
    const auto failed = runtime.execute_cycle();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Watchdog timeout: ")) << failed.error();
    EXPECT_GT(runtime.statistics().last_cycle_ms, 50.0);
    EXPECT_EQ(runtime.statistics().cycle_count, 1u);
    EXPECT_EQ(runtime.state().kind(), RuntimeState::Kind::Error);
}

TEST(Cycle, EndlessContinueIsStoppedByTheWatchdog) {
    Program p;
    p.at(1).op(Opcode::PushDint, 0).op(Opcode::Jump, 0).at(2).op(Opcode::Halt);
    PlcRuntime runtime(10, 50, p.module, std::make_shared<TickingClock>(1ms));
    runtime.set_breakpoint_line(2);
    const auto failed = runtime.continue_from_breakpoint();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Watchdog timeout: ")) << failed.error();
    EXPECT_EQ(runtime.state().kind(), RuntimeState::Kind::Error);
    EXPECT_EQ(runtime.statistics().cycle_count, 1u) << "counted like a scan the watchdog ends";
}

// An endless scan or continue under a watchdog that never expires, ended by another thread.
TEST(Cycle, EndlessScanAndContinueEndWhenTheInterruptIsRaised) {
    Program p;
    p.at(1).op(Opcode::PushDint, 0).op(Opcode::Jump, 0).at(2).op(Opcode::Halt);
    // With the largest possible limit the watchdog cannot step in, which leaves the flag as the
    // only way out of the loop. No clock is passed in, as this test runs in real time.
    PlcRuntime runtime(10, UINT64_MAX, p.module);
    // One thread raises the flag while the runtime polls it in another, hence an atomic, shared by
    // both.
    auto interrupt = std::make_shared<std::atomic<bool>>(false);
    runtime.set_interrupt(interrupt);
    using Outcome = std::function<std::optional<std::string>()>;
    // The two calls return different result types, so each is wrapped to give just its error text,
    // or nothing on success.
    const Outcome runs[] = {
        [&]() -> std::optional<std::string> {
            auto r = runtime.execute_cycle();
            return r ? std::nullopt : std::optional(r.error());
        },
        [&]() -> std::optional<std::string> {
            auto r = runtime.continue_from_breakpoint();
            return r ? std::nullopt : std::optional(r.error());
        },
    };
    for (const Outcome& run : runs) {
        // The raiser of the run before left the flag up; without lowering it the second run would
        // end at once and prove nothing.
        interrupt->store(false);
        std::thread raiser([&] {
            // The pause lets the scan get going first, so that the flag strikes in the middle of a
            // run.
            std::this_thread::sleep_for(20ms);
            interrupt->store(true);
        });
        const auto failure = run();
        // Joining before the next round keeps a late store of true from landing after the flag has
        // been lowered again.
        raiser.join();
        EXPECT_EQ(failure, std::string(zq_plc_runtime::interrupted_message));
        // An interrupt ends in the stopped state, not in error as the watchdog does.
        EXPECT_EQ(runtime.state(), RuntimeState::stopped());
        EXPECT_EQ(runtime.statistics().cycle_count, 0u) << "an interrupted scan is not counted";
    }
    interrupt->store(false);
    // The program still loops without end, so the continue needs a breakpoint it can reach in
    // order to return.
    runtime.set_breakpoint_line(1);
    EXPECT_TRUE(runtime.continue_from_breakpoint()) << "a lowered flag lets runs go on";
}

TEST(Cycle, HistoryHoldsCycles51To250) {
    Program p;
    p.op(Opcode::Halt);
    std::vector<Instant> readings;
    // Cycle k starts at 0 and ends at k microseconds. The clock falls back between cycles, which
    // does no harm, as only the difference within a cycle counts.
    for (int k = 1; k <= 250; ++k) {
        readings.push_back(Instant{0});
        readings.push_back(std::chrono::microseconds(k));
    }
    PlcRuntime runtime(10, 1000, p.module, std::make_shared<ScriptedClock>(readings));
    for (int k = 1; k <= 250; ++k) ASSERT_TRUE(runtime.execute_cycle());
    const auto& history = runtime.statistics().cycle_history;
    // The history keeps the last 200 cycles: 250 - 200 = 50 are dropped, so the oldest left is
    // cycle 51 with 0.051 ms. The cycle count goes on past that size.
    ASSERT_EQ(history.size(), 200u);
    EXPECT_EQ(history.front(), 0.051);
    EXPECT_EQ(history.back(), 0.25);
    EXPECT_EQ(runtime.statistics().cycle_count, 250u);
    EXPECT_EQ(runtime.statistics().last_cycle_ms, 0.25);
}

TEST(Cycle, ExecutionErrorLeavesStatisticsAndPutsTheRuntimeInError) {
    Program p;
    // Add finds no operands on the empty stack and fails at once.
    p.op(Opcode::Add);
    PlcRuntime runtime(10, 1000, p.module, std::make_shared<ManualClock>());
    EXPECT_EQ(runtime.state(), RuntimeState::stopped());
    EXPECT_EQ(runtime.execute_cycle().error(), "Stack underflow");
    // A scan that fails in execution is not counted, unlike one that overruns the watchdog.
    EXPECT_EQ(runtime.statistics().cycle_count, 0u);
    EXPECT_EQ(runtime.state(), RuntimeState::error("Stack underflow"));
    runtime.stop();
    EXPECT_EQ(runtime.state(), RuntimeState::stopped());
}

TEST(Cycle, ProgramStateCarriesFromScanToScan) {
    PlcRuntime runtime(10, 1000, counter_program().module, std::make_shared<ManualClock>());
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(runtime.execute_cycle());
    // The sum of the INT variable and a DINT 1 is stored back as INT, the declared kind.
    EXPECT_EQ(runtime.watch_variables()[0].value, PlcValue::int_(3));
    // One count after three scans: the previous CU is carried over, so the held input gives no
    // second edge.
    EXPECT_EQ(runtime.snapshot_fb_state().counters[0].cv, 1);
}

// Line 1: x := x + 1; line 2: Helper(); line 3: y := x; line 4: the end. Helper, lines 10
// and 11: h := h + 100, then its end.
struct CallingProgram {
    // The members after this one are initialised by calls on it, so it has to stay first. The
    // slots become x 0, y 1 and h 2.
    Program p;
    std::int32_t x = p.var("x", PlcValue::dint(0));
    std::int32_t y = p.var("y", PlcValue::dint(0));
    std::int32_t h = p.var("h", PlcValue::dint(0));
    CallingProgram() {
        // The call refers to the unit by this name, so the entry in pou_table below must be
        // spelled the same.
        const auto helper = p.name("Helper");
        p.at(1).op(Opcode::LoadVar, x).op(Opcode::PushDint, 1).op(Opcode::Add);
        p.op(Opcode::StoreVar, x);
        p.at(2).op(Opcode::CallPou, helper);
        p.at(3).op(Opcode::LoadVar, x).op(Opcode::StoreVar, y);
        // Keeps the main program from running on into the code of Helper, which follows directly.
        p.at(4).op(Opcode::Halt);
        p.module.pou_table.push_back({"Helper", static_cast<std::size_t>(p.next_index())});
        p.at(10).op(Opcode::LoadVar, h).op(Opcode::PushDint, 100).op(Opcode::Add);
        p.op(Opcode::StoreVar, h);
        p.at(11).op(Opcode::Return);
    }
};

PlcValue value_of(const PlcRuntime& runtime, std::int32_t slot) {
    // The watch list is in slot order, so the slot number serves as its index. For a forced
    // variable this is the forced value.
    return runtime.watch_variables()[static_cast<std::size_t>(slot)].value;
}

// Each step stands before the next line: into the called unit, out of it at its end, and from
// the end of the scan into the next one, which counts the scan as a cycle.
TEST(Debugging, StepsGoLineByLineIntoAUnitAndOnIntoTheNextScan) {
    CallingProgram program;
    PlcRuntime runtime(10, 1000, program.p.module, std::make_shared<ManualClock>());
    // The line a step comes to stand before, and the values seen there; what that line itself does
    // shows only in a later row.
    struct Expected {
        std::size_t line;
        std::int32_t x, y, h;
    };
    const Expected steps[] = {
        {1, 0, 0, 0},   {2, 1, 0, 0},   {10, 1, 0, 0},  {11, 1, 0, 100},
        {3, 1, 0, 100}, {4, 1, 1, 100}, {1, 1, 1, 100}, {2, 2, 1, 100},
    };
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(runtime.step_instruction(), ExecutionState::paused());
        EXPECT_EQ(runtime.current_pc_line(), steps[k].line);
        EXPECT_EQ(value_of(runtime, program.x), PlcValue::dint(steps[k].x));
        EXPECT_EQ(value_of(runtime, program.y), PlcValue::dint(steps[k].y));
        EXPECT_EQ(value_of(runtime, program.h), PlcValue::dint(steps[k].h));
        EXPECT_TRUE(runtime.scan_paused());
        EXPECT_EQ(runtime.state(), RuntimeState::paused());
        // The first scan ends within the seventh step, at k = 6, and is counted from there on.
        EXPECT_EQ(runtime.statistics().cycle_count, k < 6 ? 0u : 1u);
    }
}

// A loop written on one line: each step is one round.
TEST(Debugging, StepInALoopOnOneLineGoesOneRoundAtATime) {
    Program p;
    const auto n = p.var("n", PlcValue::dint(0));
    p.at(1).op(Opcode::LoadVar, n).op(Opcode::PushDint, 1).op(Opcode::Add).op(Opcode::StoreVar, n);
    // The condition jump at index 7 leaves the loop for 7 + 2 = 9, the Halt, once n < 3 is false;
    // otherwise the jump at 8 goes back to 8 - 8 = 0.
    p.op(Opcode::LoadVar, n).op(Opcode::PushDint, 3).op(Opcode::Lt).op(Opcode::JumpIfFalse, 2);
    p.op(Opcode::Jump, -8).at(2).op(Opcode::Halt);
    PlcRuntime runtime(10, 1000, p.module, std::make_shared<ManualClock>());
    ASSERT_TRUE(runtime.step_instruction());
    for (std::int32_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(runtime.step_instruction());
        EXPECT_EQ(runtime.watch_variables()[0].value, PlcValue::dint(round));
    }
    EXPECT_EQ(runtime.current_pc_line(), 2u);
}

// A run that comes to a breakpoint pauses before the line: the scan is not counted until it
// ends, the lines after the breakpoint wait, and the time it stands paused is no cycle time.
TEST(Debugging, BreakpointPausesTheScanAndContinueEndsIt) {
    CallingProgram program;
    auto clock = std::make_shared<ManualClock>();
    PlcRuntime runtime(10, 50, program.p.module, clock);
    runtime.set_breakpoint_line(9);
    EXPECT_TRUE(runtime.get_breakpoint_lines().empty()) << "a line without code";
    runtime.set_breakpoint_line(3);
    // Setting a line twice keeps one breakpoint, and the list comes out in ascending order
    // although 3 was set before 1.
    runtime.set_breakpoint_line(3);
    runtime.set_breakpoint_line(1);
    EXPECT_EQ(runtime.get_breakpoint_lines(), (std::vector<std::size_t>{1, 3}));
    runtime.clear_breakpoint_line(1);
    EXPECT_EQ(runtime.get_breakpoint_lines(), (std::vector<std::size_t>{3}));

    // Coming to a breakpoint is a success for execute_cycle, not an error; callers tell it from a
    // finished scan by scan_paused().
    ASSERT_TRUE(runtime.execute_cycle());
    EXPECT_TRUE(runtime.scan_paused());
    EXPECT_EQ(runtime.state(), RuntimeState::paused());
    EXPECT_EQ(runtime.current_pc_line(), 3u);
    EXPECT_EQ(runtime.statistics().cycle_count, 0u);
    EXPECT_EQ(value_of(runtime, program.x), PlcValue::dint(1));
    EXPECT_EQ(value_of(runtime, program.y), PlcValue::dint(0));

    // Ten seconds are far beyond the 50 ms watchdog. If the pause counted as cycle time, the
    // continue below would fail instead of completing with 0.0 ms.
    clock->advance(10s);
    // Line 3 has two instructions; the breakpoint stands before the first only.
    ASSERT_EQ(runtime.continue_from_breakpoint(), ExecutionState::completed());
    EXPECT_FALSE(runtime.scan_paused());
    EXPECT_EQ(runtime.state(), RuntimeState::running()) << "back to the run it paused";
    EXPECT_EQ(runtime.statistics().cycle_count, 1u);
    EXPECT_EQ(runtime.statistics().last_cycle_ms, 0.0);
    EXPECT_EQ(value_of(runtime, program.y), PlcValue::dint(1));

    ASSERT_TRUE(runtime.execute_cycle());
    EXPECT_EQ(runtime.current_pc_line(), 3u);
    EXPECT_EQ(value_of(runtime, program.x), PlcValue::dint(2));
    // From the paused line on to the same breakpoint of the next scan.
    ASSERT_EQ(runtime.step_instruction(), ExecutionState::paused());
    EXPECT_EQ(runtime.current_pc_line(), 4u);
    EXPECT_EQ(value_of(runtime, program.y), PlcValue::dint(2));
    ASSERT_EQ(runtime.single_scan(), ExecutionState::completed());
    EXPECT_TRUE(runtime.scan_paused()) << "a paused run stays paused, at the next scan's start";
    EXPECT_EQ(runtime.current_pc_line(), 1u);
    EXPECT_EQ(runtime.statistics().cycle_count, 2u);
    ASSERT_EQ(runtime.continue_from_breakpoint(), ExecutionState::breakpoint(5));
    EXPECT_EQ(runtime.statistics().cycle_count, 2u);
}

// Stopping abandons the paused scan: the values are those of the last complete scan again.
TEST(Debugging, StopUndoesWhatThePausedScanWrote) {
    CallingProgram program;
    PlcRuntime runtime(10, 1000, program.p.module, std::make_shared<ManualClock>());
    // This complete scan leaves x at 1 and h at 100, the values that stopping must bring back.
    ASSERT_TRUE(runtime.execute_cycle());
    runtime.set_breakpoint_line(3);
    ASSERT_TRUE(runtime.execute_cycle());
    ASSERT_TRUE(runtime.scan_paused());
    EXPECT_EQ(value_of(runtime, program.h), PlcValue::dint(200));
    runtime.stop();
    EXPECT_FALSE(runtime.scan_paused());
    EXPECT_EQ(runtime.state(), RuntimeState::stopped());
    EXPECT_EQ(value_of(runtime, program.x), PlcValue::dint(1));
    EXPECT_EQ(value_of(runtime, program.h), PlcValue::dint(100));
    EXPECT_EQ(runtime.statistics().cycle_count, 1u);
}

// Single Scan outside a run: the whole scan, or on from a breakpoint to the end; the runtime
// stands paused between scans.
TEST(Debugging, SingleScanRunsOneScanAndStaysPaused) {
    CallingProgram program;
    PlcRuntime runtime(10, 1000, program.p.module, std::make_shared<ManualClock>());
    ASSERT_EQ(runtime.single_scan(), ExecutionState::completed());
    // The state is paused although no scan is under way: scan_paused() tells only of a scan
    // stopped partway.
    EXPECT_EQ(runtime.state(), RuntimeState::paused());
    EXPECT_FALSE(runtime.scan_paused());
    EXPECT_EQ(runtime.statistics().cycle_count, 1u);
    runtime.set_breakpoint_line(2);
    ASSERT_EQ(runtime.single_scan(), ExecutionState::breakpoint(4));
    EXPECT_TRUE(runtime.scan_paused());
    ASSERT_EQ(runtime.continue_from_breakpoint(), ExecutionState::completed());
    // There was no run to go back to, so the continue ends in paused, not in running as it does
    // after a pause within execute_cycle.
    EXPECT_EQ(runtime.state(), RuntimeState::paused());
    EXPECT_EQ(runtime.statistics().cycle_count, 2u);
    EXPECT_EQ(value_of(runtime, program.y), PlcValue::dint(2));
}

TEST(Debugging, FailingStepPutsTheRuntimeInError) {
    Program p;
    p.at(1).op(Opcode::PushDint, 1).at(2).op(Opcode::Add).op(Opcode::Halt);
    PlcRuntime runtime(10, 1000, p.module, std::make_shared<ManualClock>());
    ASSERT_TRUE(runtime.step_instruction());
    ASSERT_TRUE(runtime.step_instruction());
    EXPECT_EQ(runtime.step_instruction().error(), "Stack underflow");
    EXPECT_EQ(runtime.state(), RuntimeState::error("Stack underflow"));
    EXPECT_FALSE(runtime.scan_paused());
}

TEST(Debugging, EmptyProgramHasNoLine) {
    Program p;
    PlcRuntime runtime(10, 1000, p.module, std::make_shared<ManualClock>());
    // With no instructions there is no position to map to a line, and a step completes straight
    // away instead of pausing.
    EXPECT_EQ(runtime.current_pc_line(), std::nullopt);
    EXPECT_EQ(runtime.step_instruction(), ExecutionState::completed());
}

TEST(Force, ForcedValuesShowInTheWatchAndBlockStores) {
    PlcRuntime runtime(10, 1000, counter_program().module, std::make_shared<ManualClock>());
    EXPECT_EQ(runtime.force_variable("missing", PlcValue::dint(1)).error(),
              "Variable 'missing' not found");
    // The variable is an INT, but the forced DINT is shown as it is; only the type name keeps the
    // declared kind.
    ASSERT_TRUE(runtime.force_variable("n", PlcValue::dint(100)));
    ASSERT_TRUE(runtime.execute_cycle());
    const auto forced = runtime.watch_variables()[0];
    EXPECT_EQ(forced.value, PlcValue::dint(100));
    EXPECT_EQ(forced.type_name, "INT");
    EXPECT_EQ(forced.quality, "forced");
    runtime.unforce_variable("n");
    runtime.unforce_variable("missing");
    // The scan computed 100 + 1 and its store was dropped while the force was on, so the initial 0
    // appears again. Unforcing the unknown name just before is ignored.
    EXPECT_EQ(runtime.watch_variables()[0].value, PlcValue::int_(0));
}

TEST(Restart, CarriesVariablesByNameAndBlocksByPosition) {
    auto clock = std::make_shared<ManualClock>();
    PlcRuntime old_runtime(10, 1000, counter_program().module, clock);
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(old_runtime.execute_cycle());
    // The stored value is 2 after two scans. The force hides it but must not get into the
    // snapshot, so 50 may not turn up in the new runtime.
    ASSERT_TRUE(old_runtime.force_variable("n", PlcValue::dint(50)));

    Program next = counter_program();
    next.module.variable_slots[0].initial_value = PlcValue::real(0.0f);  // n changed to REAL
    // Becomes slot 3, after the three of counter_program. The old runtime does not know it, so it
    // keeps its initial 7.
    next.var("fresh", PlcValue::dint(7));
    PlcRuntime runtime(10, 1000, next.module, clock);
    auto values = old_runtime.snapshot_variables();
    // A value whose variable no longer exists must be passed over without disturbing the others.
    values.push_back({"gone", PlcValue::dint(1)});
    runtime.restore_variables(values);
    // Timers and counters have no names here and are matched by position, so inserting a block
    // before others would hand them the wrong state.
    runtime.restore_fb_state(old_runtime.snapshot_fb_state());

    const auto watch = runtime.watch_variables();
    EXPECT_EQ(watch[0].value, PlcValue::real(2.0f)) << "the stored value, in the new kind";
    EXPECT_EQ(watch[0].quality, "good") << "forces stay with the old runtime";
    EXPECT_EQ(watch[3].value, PlcValue::dint(7));
    EXPECT_EQ(runtime.snapshot_fb_state(), old_runtime.snapshot_fb_state());
    // The timer started at 0 in the old runtime and has a preset of 100 ms, so it is due exactly
    // now. One begun anew would only start with this scan and give false.
    clock->advance(100ms);
    ASSERT_TRUE(runtime.execute_cycle());
    EXPECT_EQ(runtime.watch_variables()[1].value, PlcValue::boolean(true))
        << "the timer goes on from where the old one was";
}

TEST(Restart, ForcedSlotKeepsItsForcedValue) {
    PlcRuntime runtime(10, 1000, counter_program().module, std::make_shared<ManualClock>());
    ASSERT_TRUE(runtime.force_variable("n", PlcValue::int_(9)));
    // Restoring counts as a write, so on a forced slot the 4 is discarded. That is why unforcing
    // brings back the initial 0.
    runtime.restore_variables({{"n", PlcValue::int_(4)}});
    EXPECT_EQ(runtime.watch_variables()[0].value, PlcValue::int_(9));
    runtime.unforce_variable("n");
    EXPECT_EQ(runtime.watch_variables()[0].value, PlcValue::int_(0));
}

}  // namespace
