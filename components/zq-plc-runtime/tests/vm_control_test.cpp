// Whole runs of the interpreter: control flow, stacks, process images, function blocks,
// breakpoints and debugging passes, and the bounds that stop a faulty program.

#include "assembler.hpp"
#include "test_clocks.hpp"
#include "zq_plc_runtime/vm.hpp"

#include <gtest/gtest.h>
#include <zq_plc_types/value_format.hpp>

#include <bit>
#include <chrono>
#include <limits>
#include <string>

namespace {

using namespace std::chrono_literals;
using zq_plc_runtime::Instant;
using zq_plc_runtime::ManualClock;
using zq_plc_runtime::testing::Program;
using zq_plc_runtime::testing::TickingClock;
using zq_plc_runtime::vm::ExecutionState;
using zq_plc_runtime::vm::Fault;
using zq_plc_runtime::vm::FbSnapshot;
using zq_plc_runtime::vm::Vm;
using zq_plc_types::Opcode;
using zq_plc_types::PlcValue;

// The shared clock is handed straight to the Vm and no other handle is kept, so time cannot be
// advanced in tests that use this helper. Tests that need passing time build their Vm themselves,
// as TimerRunsOnTheInjectedClock does.
Vm make_vm(const Program& p) {
    return Vm(p.module, std::make_shared<ManualClock>());
}

TEST(ControlFlow, JumpBeforeTheStartEndsTheScan) {
    Program p;
    const auto x = p.var("x", PlcValue::dint(0));
    // Jump offsets count from the jump itself: the Jump is instruction 1, so its target is 1 - 5 =
    // -4. Clamping that to 0 would loop, and ignoring the jump would let the StoreVar put 1 into
    // x. Expected is neither, but a normal end of the scan.
    p.op(Opcode::PushDint, 1).op(Opcode::Jump, -5).op(Opcode::StoreVar, x);
    Vm vm = make_vm(p);
    EXPECT_EQ(vm.execute(), ExecutionState::completed());
    EXPECT_EQ(vm.pc(), 1u) << "pc keeps the last executed instruction";
    EXPECT_EQ(*vm.memory().get_by_index(x), PlcValue::dint(0));
}

TEST(ControlFlow, JumpIfFalseBranchesOnTheCondition) {
    for (const bool condition : {false, true}) {
        Program p;
        const auto x = p.var("x", PlcValue::dint(0));
        // JumpIfFalse is instruction 1 and leads to 1 + 3 = 4, the Halt. With FALSE it skips the
        // push and the store at 2 and 3 and x stays 0; with TRUE it falls through and x becomes 1.
        p.op(Opcode::PushBool, condition).op(Opcode::JumpIfFalse, 3);
        p.op(Opcode::PushDint, 1).op(Opcode::StoreVar, x).op(Opcode::Halt);
        Vm vm = make_vm(p);
        ASSERT_TRUE(vm.execute());
        EXPECT_EQ(*vm.memory().get_by_index(x), PlcValue::dint(condition ? 1 : 0));
    }
}

TEST(ControlFlow, CallPouRunsTheUnitAndReturns) {
    Program p;
    const auto x = p.var("x", PlcValue::dint(0));
    const auto helper = p.name("Helper");
    const auto missing = p.name("Missing");
    // The two calls take 0 and 1 and the Halt takes 2. "Missing" gets a name but no entry in the
    // unit table, and the scan must still succeed, so a call to an unknown unit is passed over
    // instead of being a fault.
    p.op(Opcode::CallPou, missing).op(Opcode::CallPou, helper).op(Opcode::Halt);
    // The entry pairs the unit's name with its first instruction, 3, which is the push emitted
    // next. Adding an instruction before the Halt would make this number wrong.
    p.module.pou_table.push_back({"Helper", 3});
    p.op(Opcode::PushDint, 7).op(Opcode::StoreVar, x).op(Opcode::Return);
    Vm vm = make_vm(p);
    ASSERT_TRUE(vm.execute());
    EXPECT_EQ(*vm.memory().get_by_index(x), PlcValue::dint(7));
    // Return leads back to the instruction after the call at 1, so the scan ends on the Halt at 2
    // and not inside the unit, whose instructions are 3 to 5.
    EXPECT_EQ(vm.pc(), 2u);
    EXPECT_TRUE(vm.call_stack().empty());
}

TEST(ControlFlow, ReturnAtTopLevelEndsTheScan) {
    Program p;
    const auto x = p.var("x", PlcValue::dint(0));
    // With no call open there is no index to return to, so Return finishes the scan normally. The
    // push and store behind it would turn x into 1 if execution simply went on.
    p.op(Opcode::Return).op(Opcode::PushDint, 1).op(Opcode::StoreVar, x);
    Vm vm = make_vm(p);
    EXPECT_EQ(vm.execute(), ExecutionState::completed());
    EXPECT_EQ(*vm.memory().get_by_index(x), PlcValue::dint(0));
}

TEST(ControlFlow, EmptyProgramCompletesAtOnce) {
    Program p;
    Vm vm = make_vm(p);
    EXPECT_EQ(vm.execute(), ExecutionState::completed());
    // No instruction was executed, so pc has nothing to keep and stays at its starting value.
    EXPECT_EQ(vm.pc(), 0u);
}

// Both stacks are meant to be non-empty when a scan ends, and the next scan must clear them before
// it starts. If it did not, the sizes after the three scans would be 2, 4, 6 and 1, 2, 3 instead
// of the same each time.
TEST(Stacks, LeftoversDoNotPileUpFromScanToScan) {
    Program p;
    for (const char* text : {"a", "b", "c"}) p.op(Opcode::PushString, p.name(text));
    p.op(Opcode::Concat, 3).op(Opcode::CallPou, p.name("Helper"));
    // next_index() is read after the call has been emitted as instruction 4, so the unit starts at
    // 5, the Halt added below. The order of these statements therefore matters.
    p.module.pou_table.push_back({"Helper", static_cast<std::size_t>(p.next_index())});
    p.op(Opcode::Halt);
    Vm vm = make_vm(p);
    for (int scan = 0; scan < 3; ++scan) {
        ASSERT_TRUE(vm.execute());
        EXPECT_EQ(vm.stack().size(), 2u);
        EXPECT_EQ(vm.call_stack().size(), 1u) << "a call ended by Halt leaves its return index";
    }
}

// The jump at 1 goes back to 0, so each round adds one value until the limit is hit. No deadline
// is given to execute(), which leaves the stack limit as the thing that ends this loop.
TEST(Stacks, EndlessPushingFailsWithOverflow) {
    Program p;
    p.op(Opcode::PushDint, 1).op(Opcode::Jump, -1);
    Vm vm = make_vm(p);
    const auto run = vm.execute();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), (Fault{Fault::Kind::Instruction, "Stack overflow"}));
    EXPECT_EQ(vm.pc(), 0u);
    // The next scan starts from an empty stack and fails the same way, not earlier.
    EXPECT_FALSE(vm.execute());
    // The push that fails adds nothing, so the stack holds exactly the permitted number of values
    // and stays readable after the fault.
    EXPECT_EQ(vm.stack().size(), zq_plc_runtime::vm::stack_limit);
}

TEST(Stacks, EndlessRecursionFailsWithCallStackOverflow) {
    Program p;
    // No table entry is added here, so the test relies on Program already having a unit "Test"
    // that leads back to this call. An unknown name would be passed over, as
    // CallPouRunsTheUnitAndReturns shows, and no overflow would come.
    p.op(Opcode::CallPou, p.name("Test"));
    Vm vm = make_vm(p);
    const auto run = vm.execute();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, "Call stack overflow");
}

TEST(Errors, KeepThePositionOfTheFailingInstruction) {
    Program p;
    // One slot exists, so the fault below comes from the negative index and not from an empty
    // variable memory.
    p.var("x", PlcValue::dint(0));
    p.op(Opcode::PushDint, 1).op(Opcode::PushDint, 2).op(Opcode::LoadVar, -1);
    Vm vm = make_vm(p);
    const auto run = vm.execute();
    ASSERT_FALSE(run);
    // The operand -1 is widened to an unsigned 64-bit index before the range check, which makes it
    // 2^64 - 1. The same check thus catches negative and too large slots, and the text shows the
    // converted number.
    EXPECT_EQ(run.error().message, "LoadVar: slot 18446744073709551615 out of range");
    EXPECT_EQ(vm.pc(), 2u);
}

// The text doubles each round, from 2 bytes to 2^20 = 1048576 after 19 rounds. The 20th Concat
// would give 2^21 = 2097152 bytes and fails at instruction 2, before the StoreVar, so s keeps the
// last permitted text.
TEST(Errors, TextsStopGrowingAtTheirLimit) {
    Program p;  // s := CONCAT(s, s) for ever
    const auto s = p.var("s", PlcValue::string("ab"));
    p.op(Opcode::LoadVar, s).op(Opcode::LoadVar, s).op(Opcode::Concat, 2).op(Opcode::StoreVar, s);
    p.op(Opcode::Jump, -4);
    Vm vm = make_vm(p);
    const auto run = vm.execute();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, "String too long: 2097152 bytes (at most 1048576)");
    EXPECT_EQ(vm.pc(), 2u);
    EXPECT_EQ(vm.memory().get_by_index(s)->text().size(), 1048576u)
        << "the limit itself is allowed";
}

TEST(Errors, StoreToAMissingSlot) {
    Program p;
    // No variable is declared, so even slot 0 is out of range. The wording differs from that of a
    // failed LoadVar, so the two messages cannot be checked with one expected text.
    p.op(Opcode::PushDint, 1).op(Opcode::StoreVar, 0);
    Vm vm = make_vm(p);
    const auto run = vm.execute();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, "Variable index 0 out of range");
}

TEST(Variables, StoresKeepTheDeclaredKind) {
    Program p;
    const auto i = p.var("i", PlcValue::int_(0));
    const auto flag = p.var("flag", PlcValue::boolean(false));
    const auto text = p.var("text", PlcValue::string(""));
    // i := i + 1 with the literal pushed as DINT
    p.op(Opcode::LoadVar, i).op(Opcode::PushDint, 1).op(Opcode::Add).op(Opcode::StoreVar, i);
    // The value 2 rather than 1 shows that a number other than zero becomes TRUE in a BOOL
    // variable, and that the slot does not turn into a DINT.
    p.op(Opcode::PushDint, 2).op(Opcode::StoreVar, flag);
    p.op(Opcode::PushDint, 3).op(Opcode::StoreVar, text);
    Vm vm = make_vm(p);
    ASSERT_TRUE(vm.execute());
    // Variables live on between scans, unlike the stacks: the first scan leaves INT 1 in i and the
    // second adds to that, giving 2. The sum with a DINT literal must come back as INT both times.
    ASSERT_TRUE(vm.execute());
    EXPECT_EQ(*vm.memory().get_by_index(i), PlcValue::int_(2));
    EXPECT_EQ(*vm.memory().get_by_index(flag), PlcValue::boolean(true));
    EXPECT_EQ(*vm.memory().get_by_index(text), PlcValue::dint(3)) << "texts are stored as given";
}

TEST(ProcessImages, AddressesByAreaAndIndex) {
    // Builds an I/O code with the area from bit 28 upwards and the index in the low bits; code(3,
    // 5) is 0x32000005. The shifts bind tighter than the ors. Areas up to 7 keep the result
    // positive as a 32-bit signed number.
    const auto code = [](std::uint32_t area, std::uint32_t index) {
        return static_cast<std::int32_t>(area << 28 | 2u << 24 | index);
    };
    Program p;
    p.op(Opcode::PushDint, 11).op(Opcode::StoreIo, code(3, 5));    // memory 5
    p.op(Opcode::PushDint, 12).op(Opcode::StoreIo, 7);             // plain code: output 7
    p.op(Opcode::PushDint, 13).op(Opcode::StoreIo, code(1, 255));  // input 255
    // Index 255 above is still valid, while 256 is past the end of the image. The value is taken
    // from the stack and thrown away without a fault, so a wrong address does not stop the scan.
    p.op(Opcode::PushDint, 14).op(Opcode::StoreIo, code(2, 256));  // dropped
    // A plain code means the inputs when loading but the outputs when storing: LoadIo 255 gives
    // the 13 put into input 255, whereas StoreIo 7 went to output 7. An index past the image reads
    // as FALSE and the unknown area 4 as DINT 0, neither being a fault.
    p.op(Opcode::LoadIo, code(3, 5))
        .op(Opcode::LoadIo, code(1, 256))
        .op(Opcode::LoadIo, code(4, 1))
        .op(Opcode::LoadIo, 255);
    Vm vm = make_vm(p);
    ASSERT_TRUE(vm.execute());
    EXPECT_EQ(vm.memory().outputs()[7], PlcValue::dint(12));
    EXPECT_EQ(vm.memory().inputs()[255], PlcValue::dint(13));
    // Each StoreIo took its value off again, so only the results of the four loads remain, with
    // the first load at the bottom.
    const std::vector<PlcValue> loaded(vm.stack().begin(), vm.stack().end());
    EXPECT_EQ(loaded, (std::vector<PlcValue>{PlcValue::dint(11), PlcValue::boolean(false),
                                             PlcValue::dint(0), PlcValue::dint(13)}));
}

TEST(FunctionBlocks, TimerRunsOnTheInjectedClock) {
    Program p;
    const auto q = p.var("t.Q", PlcValue::boolean(false));
    const auto et = p.var("t.ET", PlcValue::time(0));
    // PT is pushed before IN. The call leaves ET with Q on top of it, which is why Q is stored
    // first; swapping the two stores would put the flag into the time variable.
    p.op(Opcode::PushTime, 500).op(Opcode::PushBool, 1).op(Opcode::TonCall, 0);
    p.op(Opcode::StoreVar, q).op(Opcode::StoreVar, et);
    auto clock = std::make_shared<ManualClock>();
    Vm vm(p.module, clock);
    // The first scan sees IN rise with the clock at its start, so no time has passed and Q is
    // FALSE. The clock stands still until the test advances it, which keeps the result independent
    // of how fast the machine is.
    ASSERT_TRUE(vm.execute());
    EXPECT_EQ(*vm.memory().get_by_index(q), PlcValue::boolean(false));
    clock->advance(600ms);
    ASSERT_TRUE(vm.execute());
    EXPECT_EQ(*vm.memory().get_by_index(q), PlcValue::boolean(true));
    // ET is the whole time since the input rose, 600 ms, and is not cut off at the 500 ms of PT.
    EXPECT_EQ(*vm.memory().get_by_index(et), PlcValue::time(600));
}

TEST(FunctionBlocks, CountersAndEdgesTakeTheirInputsInPushOrder) {
    Program p;
    // CTUD: PV, LD, CD, R, CU
    p.op(Opcode::PushDint, 5)
        .op(Opcode::PushBool, 1)
        .op(Opcode::PushBool, 0)
        .op(Opcode::PushBool, 0)
        .op(Opcode::PushBool, 0)
        .op(Opcode::CtudCall, 1);
    // CTU: PV, R, CU
    p.op(Opcode::PushDint, 1)
        .op(Opcode::PushBool, 0)
        .op(Opcode::PushBool, 1)
        .op(Opcode::CtuCall, 0);
    // The input is TRUE, so there is no falling edge and FALSE is pushed. The instance still
    // remembers the TRUE, as the snapshot below shows.
    p.op(Opcode::PushBool, 1).op(Opcode::FTrigCall, 2);
    Vm vm = make_vm(p);
    ASSERT_TRUE(vm.execute());
    const std::vector<PlcValue> out(vm.stack().begin(), vm.stack().end());
    // Each counter call leaves its count with the flag on top, and the edge call leaves one flag,
    // which gives 2 + 2 + 1 values in the order of the calls.
    EXPECT_EQ(out,
              (std::vector<PlcValue>{PlcValue::dint(5), PlcValue::boolean(true), PlcValue::dint(1),
                                     PlcValue::boolean(true), PlcValue::boolean(false)}));
    const FbSnapshot fb = vm.snapshot_fb_state();
    // CTUD used index 1 and CTU index 0 of the same list, so the two kinds of counter share one
    // numbering and must not be given the same index.
    EXPECT_EQ(fb.counters.size(), 2u);
    EXPECT_EQ(fb.edges, (std::vector<bool>{false, false, true}))
        << "a call on index 2 creates the instances before it";
}

// Instances are created on demand up to the index called, so an index of 2^30 must be refused
// before the list grows. The empty list checked at the end shows that the failed call created
// nothing.
TEST(FunctionBlocks, AbsurdInstanceIndexFails) {
    Program p;
    p.op(Opcode::PushBool, 1).op(Opcode::RTrigCall, 1 << 30);
    Vm vm = make_vm(p);
    const auto run = vm.execute();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, "Function block instance 1073741824 out of range");
    EXPECT_TRUE(vm.snapshot_fb_state().edges.empty());
}

TEST(FunctionBlocks, RestoreOverwritesByPositionAndKeepsTheRest) {
    Program p;
    for (int k = 0; k < 2; ++k)
        p.op(Opcode::PushTime, 100).op(Opcode::PushBool, 1).op(Opcode::TonCall, k);
    Vm vm = make_vm(p);
    ASSERT_TRUE(vm.execute());
    // The snapshot holds one timer while the machine has two. Position 0 is overwritten with PT
    // 42, and position 1, which the snapshot does not cover, keeps its PT of 100.
    FbSnapshot one;
    one.timers.resize(1);
    one.timers[0].pt = 42;
    vm.restore_fb_state(one);
    auto now = vm.snapshot_fb_state();
    ASSERT_EQ(now.timers.size(), 2u);
    EXPECT_EQ(now.timers[0].pt, 42);
    EXPECT_EQ(now.timers[1].pt, 100);
    // This snapshot is longer than what the machine has, so the lists grow to fit: a third timer
    // and a first counter appear although the program never called them. Both earlier timers are
    // overwritten as well, so 42 and 100 are gone.
    FbSnapshot three;
    three.timers.resize(3);
    three.counters.resize(1);
    vm.restore_fb_state(three);
    now = vm.snapshot_fb_state();
    EXPECT_EQ(now.timers, three.timers);
    EXPECT_EQ(now.counters.size(), 1u);
}

// Lines: instruction k stands on line k + 1.
Program counting_program(std::int32_t* slot) {
    // Hands the slot of n back through the pointer, which must not be null, because callers pass
    // the program straight on to make_vm and could not look the slot up afterwards.
    Program p;
    *slot = p.var("n", PlcValue::dint(0));
    // Four copies of n := n + 1 with four instructions each. Copy k starts at instruction 4k, so
    // the copies fill 0 to 15 and the Halt is 16; the breakpoints and pc values in the tests below
    // depend on this layout.
    for (int k = 0; k < 4; ++k) {
        p.at(static_cast<std::size_t>(2 * k + 1))
            .op(Opcode::LoadVar, *slot)
            .op(Opcode::PushDint, 1);
        p.at(static_cast<std::size_t>(2 * k + 2)).op(Opcode::Add).op(Opcode::StoreVar, *slot);
    }
    p.op(Opcode::Halt);
    return p;
}

TEST(DebugPass, StepsAdvanceThroughThePassAndWrapToANewOne) {
    std::int32_t n = 0;
    Vm vm = make_vm(counting_program(&n));
    for (std::size_t k = 1; k <= 16; ++k) {
        EXPECT_EQ(vm.step(), ExecutionState::paused());
        // While a pass is paused, pc names the instruction that comes next, so after k steps it is
        // k. At the end of a pass it stays on the last one executed instead, here the Halt at 16.
        EXPECT_EQ(vm.pc(), k);
        EXPECT_TRUE(vm.pass_in_progress());
    }
    EXPECT_EQ(*vm.memory().get_by_index(n), PlcValue::dint(4));
    EXPECT_EQ(vm.step(), ExecutionState::paused()) << "Halt";
    EXPECT_EQ(vm.pc(), 16u);
    EXPECT_FALSE(vm.pass_in_progress());
    EXPECT_EQ(vm.step(), ExecutionState::paused()) << "a new pass from instruction 0";
    EXPECT_EQ(vm.pc(), 1u);
}

TEST(DebugPass, ContinueGoesFromBreakpointToBreakpoint) {
    std::int32_t n = 0;
    Vm vm = make_vm(counting_program(&n));
    // A breakpoint stops before its instruction runs. The next resume must then execute that
    // instruction without stopping on it again, or the pass could never leave 0.
    vm.add_breakpoint(0);
    vm.add_breakpoint(8);
    EXPECT_EQ(vm.resume(), ExecutionState::breakpoint(0));
    EXPECT_EQ(vm.resume(), ExecutionState::breakpoint(8));
    // Instructions 0 to 7 are two whole increments, so n is 2 when the machine stops before 8. The
    // other two follow on the way to the Halt.
    EXPECT_EQ(*vm.memory().get_by_index(n), PlcValue::dint(2));
    EXPECT_EQ(vm.resume(), ExecutionState::completed());
    EXPECT_EQ(vm.pc(), 16u);
    EXPECT_EQ(*vm.memory().get_by_index(n), PlcValue::dint(4));
    EXPECT_EQ(vm.resume(), ExecutionState::breakpoint(0)) << "the next pass starts over";
}

TEST(DebugPass, StepExecutesTheInstructionABreakpointStoppedBefore) {
    std::int32_t n = 0;
    Vm vm = make_vm(counting_program(&n));
    vm.add_breakpoint(0);
    // The first step stops at the breakpoint without executing anything. The second runs the
    // LoadVar at 0, which is why pc moves to 1 and one value is on the stack.
    EXPECT_EQ(vm.step(), ExecutionState::breakpoint(0));
    EXPECT_EQ(vm.step(), ExecutionState::paused());
    EXPECT_EQ(vm.pc(), 1u);
    EXPECT_EQ(vm.stack().size(), 1u);
}

TEST(DebugPass, ScanEndsThePassInProgress) {
    std::int32_t n = 0;
    Vm vm = make_vm(counting_program(&n));
    vm.add_breakpoint(8);
    // Leaves a pass open at instruction 1 with one value on the stack. The scan that follows must
    // drop both and begin again at 0.
    EXPECT_EQ(vm.step(), ExecutionState::paused());
    EXPECT_EQ(vm.execute(), ExecutionState::breakpoint(8)) << "a scan starts at 0 and stops too";
    EXPECT_EQ(vm.execute(), ExecutionState::breakpoint(8)) << "every scan stops there again";
    // Each of the two scans ran instructions 0 to 7 and added 2, giving 4. Had the second one gone
    // on from 8, it would have reached the Halt instead of the breakpoint.
    EXPECT_EQ(*vm.memory().get_by_index(n), PlcValue::dint(4));
    EXPECT_EQ(vm.resume(), ExecutionState::completed()) << "the scan's stop is resumable";
    EXPECT_EQ(vm.step(), ExecutionState::paused());
    EXPECT_EQ(vm.stack().size(), 1u) << "a new pass starts with empty stacks";
}

// Unlike resume(), execute() does not pass over the breakpoint it stopped at last time, because
// each scan is a fresh start. As long as the breakpoint is set, n therefore stays 0 however often
// the scan is called.
TEST(DebugPass, BreakpointOnInstructionZeroStopsEveryScanAtOnce) {
    std::int32_t n = 0;
    Vm vm = make_vm(counting_program(&n));
    vm.add_breakpoint(0);
    EXPECT_EQ(vm.execute(), ExecutionState::breakpoint(0));
    EXPECT_EQ(vm.execute(), ExecutionState::breakpoint(0));
    EXPECT_EQ(*vm.memory().get_by_index(n), PlcValue::dint(0));
}

TEST(Watchdog, StopsAnEndlessLoop) {
    Program p;
    // The condition is TRUE, so the jump to the Halt at 1 + 2 = 3 is not taken and the Jump at 2
    // goes back to 0. JumpIfFalse removes the condition each round, so the stack does not grow and
    // no overflow can come before the watchdog.
    p.op(Opcode::PushBool, 1).op(Opcode::JumpIfFalse, 2).op(Opcode::Jump, -2).op(Opcode::Halt);
    // The clock has to move by itself here, since nothing in the test advances it while execute()
    // is running. A ManualClock would never reach the deadline and the test would hang.
    Vm vm(p.module, std::make_shared<zq_plc_runtime::testing::TickingClock>(1ms));
    const auto run = vm.execute(Instant{50ms});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind, Fault::Kind::Watchdog);
    // The fault is reported on the backward Jump, the instruction that closes the loop.
    EXPECT_EQ(vm.pc(), 2u);
    // The Halt at 3 is never reached, so the breakpoint never stops the loop. The watchdog must
    // also end a debugging pass, and the pass must not count as in progress after the fault.
    vm.add_breakpoint(3);
    EXPECT_EQ(vm.resume(Instant{100ms}).error().kind, Fault::Kind::Watchdog);
    EXPECT_FALSE(vm.pass_in_progress());
}

}  // namespace

namespace {

// Scans outside debugging run register code or superinstructions; a breakpoint that is never
// reached makes the same scan run the plain instructions. All must leave the same variables,
// stack and result.
struct Outcome {
    // One piece per scan, either "ok" or the text of the fault, each closed by a semicolon: two
    // good scans give "ok;ok;". Comparing it checks that both ways of running fail in the same
    // scan with the same words.
    std::string result;
    std::vector<PlcValue> variables;
    std::vector<PlcValue> stack;
    std::size_t pc;
    // Compares member by member, so two outcomes that both hold a NaN are unequal. Tests in which
    // a NaN can turn up compare the texts from described() instead.
    bool operator==(const Outcome&) const = default;
};

// Puts an outcome into one line of text. Two results with a NaN in the same place give equal texts
// although the values themselves compare unequal, and a failing comparison prints something
// readable.
std::string described(const Outcome& out) {
    std::string text = out.result + " pc " + std::to_string(out.pc) + " variables";
    for (const PlcValue& v : out.variables) text += " " + zq_plc_types::debug_string(v);
    text += " stack";
    for (const PlcValue& v : out.stack) text += " " + zq_plc_types::debug_string(v);
    return text;
}

enum class Code { Register, Stack, Plain };

// Builds a new machine for each call, so no variable, stack or function block state passes from
// one kind of code to the next. Names in `forced` must match declared variables, since the result
// of forcing them is thrown away.
Outcome scan_twice_with(const Program& p, Code code, const std::vector<std::string>& forced,
                        const PlcValue& forced_value) {
    Vm vm = make_vm(p);
    vm.set_register_code(code == Code::Register);
    // Instruction 2^30 lies far beyond the end of these test programs, so the breakpoint never
    // stops a scan. Its mere presence switches the machine to the plain instructions, which serve
    // as the reference.
    if (code == Code::Plain) vm.add_breakpoint(1u << 30);
    for (const auto& name : forced) (void)vm.memory().force_variable(name, forced_value);
    Outcome out;
    // The second scan starts from the variables the first one left, so it meets values and kinds
    // that differ from the declared ones, such as a DINT in a text variable. A fault does not end
    // the loop; the next scan is run and recorded too.
    for (int scan = 0; scan < 2; ++scan) {
        const auto run = vm.execute();
        out.result += run ? "ok;" : run.error().message + ";";
    }
    for (std::size_t slot = 0; slot < vm.memory().slot_count(); ++slot) {
        out.variables.push_back(*vm.memory().get_by_index(slot));
    }
    out.stack.assign(vm.stack().begin(), vm.stack().end());
    out.pc = vm.pc();
    return out;
}

// A scan outside debugging runs the register code or, switched off, the stack code with
// superinstructions: both must end alike, and `plain` gives the scan of the plain instructions.
Outcome scan_twice(const Program& p, bool plain, const std::vector<std::string>& forced = {},
                   const PlcValue& forced_value = PlcValue::dint(-3)) {
    // A test that compares the result for plain = false with the one for plain = true covers all
    // three kinds of code: register code against stack code here, and register code against the
    // plain instructions in the caller. EXPECT_EQ does not abort, so an outcome is returned even
    // when the first pair differs.
    if (plain) return scan_twice_with(p, Code::Plain, forced, forced_value);
    const Outcome registers = scan_twice_with(p, Code::Register, forced, forced_value);
    EXPECT_EQ(described(registers),
              described(scan_twice_with(p, Code::Stack, forced, forced_value)));
    return registers;
}

// One program of the form load a, load b or a literal, operation, and then what is done with the
// result. When `second` is not LoadVar, b is declared but not read, and the literal is -7.
struct FusedCase {
    const char* name;
    PlcValue a;
    PlcValue b;
    Opcode operation;
    Opcode second;  // LoadVar b, PushDint or PushInt
    Opcode after;   // StoreVar, JumpIfFalse or something else
    PlcValue target;
    std::vector<std::string> forced;
    // GoogleTest finds this overload by argument-dependent lookup and prints the name of the case.
    // Without it a failing parameter would be shown as raw bytes.
    friend void PrintTo(const FusedCase& c, std::ostream* os) { *os << c.name; }
};

class Superinstructions : public testing::TestWithParam<FusedCase> {};

TEST_P(Superinstructions, BehaveLikeThePlainInstructions) {
    const FusedCase& c = GetParam();
    Program p;
    const auto a = p.var("a", c.a);
    const auto b = p.var("b", c.b);
    const auto target = p.var("target", c.target);
    p.op(Opcode::LoadVar, a);
    if (c.second == Opcode::LoadVar) {
        p.op(Opcode::LoadVar, b);
    } else {
        p.op(c.second, -7);
    }
    p.op(c.operation);
    if (c.after == Opcode::StoreVar) {
        p.op(Opcode::StoreVar, target);
    } else if (c.after == Opcode::JumpIfFalse) {
        // The JumpIfFalse is instruction 3 and leads to 6, the Halt, past the push and the store.
        // The final value of target therefore shows which way the branch went.
        p.op(Opcode::JumpIfFalse, 3).op(Opcode::PushDint, 1).op(Opcode::StoreVar, target);
    } else {
        // The result goes back into the first operand, so the second scan works on a changed
        // value. In IntSubIntLiteralPushed a goes from -20000 to -19993 and then to -19986.
        p.op(Opcode::StoreVar, a);
    }
    p.op(Opcode::Halt);
    EXPECT_EQ(scan_twice(p, false, c.forced), scan_twice(p, true, c.forced));
}

// Chosen so that results leave their range: -20000 * -20000 is 400000000, too large for INT, and
// 2000000000 + 2000000000 is 4000000000, above the DINT maximum of 2147483647. Smaller operands
// would not show a fast path that widens or wraps in another way.
const PlcValue large_int = PlcValue::int_(-20000);
const PlcValue large_dint = PlcValue::dint(2000000000);
const PlcValue zero = PlcValue::dint(0);

// The last argument builds the test name from the case name, so the names must be unique and
// consist of characters GoogleTest accepts. In ForcedOperand b reads as the default forced value
// -3, so that sum is 1999999997 and does not overflow.
INSTANTIATE_TEST_SUITE_P(VarVarAndVarConst, Superinstructions,
                         testing::Values(FusedCase{"DintAddIntoDint",
                                                   large_dint,
                                                   large_dint,
                                                   Opcode::Add,
                                                   Opcode::LoadVar,
                                                   Opcode::StoreVar,
                                                   zero,
                                                   {}},
                                         FusedCase{"IntMulIntoInt",
                                                   large_int,
                                                   large_int,
                                                   Opcode::Mul,
                                                   Opcode::LoadVar,
                                                   Opcode::StoreVar,
                                                   large_int,
                                                   {}},
                                         FusedCase{"IntTimesDintWrapsAsDint",
                                                   large_int,
                                                   large_dint,
                                                   Opcode::Mul,
                                                   Opcode::LoadVar,
                                                   Opcode::StoreVar,
                                                   zero,
                                                   {}},
                                         FusedCase{"IntMinusDintLiteralIntoDint",
                                                   large_int,
                                                   zero,
                                                   Opcode::Sub,
                                                   Opcode::PushDint,
                                                   Opcode::StoreVar,
                                                   zero,
                                                   {}},
                                         FusedCase{"IntSubIntLiteralPushed",
                                                   large_int,
                                                   large_int,
                                                   Opcode::Sub,
                                                   Opcode::PushInt,
                                                   Opcode::Halt,
                                                   zero,
                                                   {}},
                                         FusedCase{"DintMinusDintLiteral",
                                                   large_dint,
                                                   zero,
                                                   Opcode::Sub,
                                                   Opcode::PushDint,
                                                   Opcode::Halt,
                                                   zero,
                                                   {}},
                                         FusedCase{"DivisionByZeroFailsInPlace",
                                                   large_dint,
                                                   zero,
                                                   Opcode::Div,
                                                   Opcode::LoadVar,
                                                   Opcode::StoreVar,
                                                   zero,
                                                   {}},
                                         FusedCase{"ModuloNegative",
                                                   large_dint,
                                                   zero,
                                                   Opcode::Modulo,
                                                   Opcode::PushDint,
                                                   Opcode::StoreVar,
                                                   large_int,
                                                   {}},
                                         FusedCase{"StoreIntoRealConverts",
                                                   large_dint,
                                                   large_dint,
                                                   Opcode::Add,
                                                   Opcode::LoadVar,
                                                   Opcode::StoreVar,
                                                   PlcValue::real(0),
                                                   {}},
                                         FusedCase{"StoreIntoTextKeepsTheResult",
                                                   large_dint,
                                                   large_dint,
                                                   Opcode::Add,
                                                   Opcode::LoadVar,
                                                   Opcode::StoreVar,
                                                   PlcValue::string("s"),
                                                   {}},
                                         FusedCase{"ComparisonIntoBool",
                                                   large_int,
                                                   large_dint,
                                                   Opcode::Lt,
                                                   Opcode::LoadVar,
                                                   Opcode::StoreVar,
                                                   PlcValue::boolean(false),
                                                   {}},
                                         FusedCase{"ComparisonIntoDint",
                                                   large_int,
                                                   large_dint,
                                                   Opcode::Ge,
                                                   Opcode::LoadVar,
                                                   Opcode::StoreVar,
                                                   zero,
                                                   {}},
                                         FusedCase{"BranchTaken",
                                                   large_dint,
                                                   large_int,
                                                   Opcode::Lt,
                                                   Opcode::LoadVar,
                                                   Opcode::JumpIfFalse,
                                                   zero,
                                                   {}},
                                         FusedCase{"BranchNotTaken",
                                                   large_int,
                                                   large_dint,
                                                   Opcode::Lt,
                                                   Opcode::PushDint,
                                                   Opcode::JumpIfFalse,
                                                   zero,
                                                   {}},
                                         FusedCase{"RealOperandIsLeftToThePlainPath",
                                                   PlcValue::real(1.5f),
                                                   large_dint,
                                                   Opcode::Add,
                                                   Opcode::LoadVar,
                                                   Opcode::StoreVar,
                                                   zero,
                                                   {}},
                                         FusedCase{"TextOperand",
                                                   PlcValue::string("x"),
                                                   large_dint,
                                                   Opcode::Eq,
                                                   Opcode::LoadVar,
                                                   Opcode::JumpIfFalse,
                                                   zero,
                                                   {}},
                                         FusedCase{"ForcedOperand",
                                                   large_dint,
                                                   large_dint,
                                                   Opcode::Add,
                                                   Opcode::LoadVar,
                                                   Opcode::StoreVar,
                                                   zero,
                                                   {"b"}},
                                         FusedCase{"ForcedTarget",
                                                   large_dint,
                                                   large_dint,
                                                   Opcode::Add,
                                                   Opcode::LoadVar,
                                                   Opcode::StoreVar,
                                                   zero,
                                                   {"target"}}),
                         [](const auto& info) { return info.param.name; });

// The end of a FOR body: the counter's increment and the jump, taken as one run. The jump
// goes back to the test, or past the end of the program.
struct LoopEndCase {
    const char* name;
    PlcValue counter;
    Opcode step;  // PushDint, PushInt or LoadVar (of the step variable)
    // The Jump is instruction 12, so -12 leads to the test at 0. An offset of 5 leads to 17, past
    // the Halt at 13, which ends the scan after one round of the body.
    std::int32_t jump;
    // The counter must not be forced: it would read as -3 for ever, stay below 10, and the loop
    // would have no end. Forcing sum is harmless, since the test of the loop does not read it.
    std::vector<std::string> forced;
    friend void PrintTo(const LoopEndCase& c, std::ostream* os) { *os << c.name; }
};

class LoopEnds : public testing::TestWithParam<LoopEndCase> {};

TEST_P(LoopEnds, BehaveLikeThePlainInstructions) {
    const LoopEndCase& c = GetParam();
    Program p;
    const auto i = p.var("i", c.counter);
    const auto step = p.var("step", PlcValue::dint(3));
    const auto sum = p.var("sum", PlcValue::dint(0));
    // The test takes instructions 0 to 3 and its exit goes to 3 + 10 = 13, the Halt. The body is 4
    // to 7 and the end of the loop 8 to 12, so changing the body means recounting this offset and
    // those in the cases.
    p.op(Opcode::LoadVar, i).op(Opcode::PushDint, 10).op(Opcode::Lt).op(Opcode::JumpIfFalse, 10);
    p.op(Opcode::LoadVar, sum).op(Opcode::LoadVar, i).op(Opcode::Add).op(Opcode::StoreVar, sum);
    // The operand is a slot number for LoadVar and the literal 1 for both pushes. VariableStep
    // therefore counts 0, 3, 6, 9 and leaves i at 12 and sum at 18.
    p.op(Opcode::LoadVar, i).op(c.step, c.step == Opcode::LoadVar ? step : 1).op(Opcode::Add);
    p.op(Opcode::StoreVar, i).op(Opcode::Jump, c.jump);
    p.op(Opcode::Halt);
    EXPECT_EQ(scan_twice(p, false, c.forced), scan_twice(p, true, c.forced));
}

// With a jump to the test, the first scan runs the whole loop and the second finds i at its end
// and only leaves again. In JumpPastTheEnd each scan adds once, so the second scan goes on with i
// = 1 and both end up changed by it.
INSTANTIATE_TEST_SUITE_P(
    StoreAndJump, LoopEnds,
    testing::Values(
        LoopEndCase{"DintCounter", PlcValue::dint(-4), Opcode::PushDint, -12, {}},
        LoopEndCase{"IntCounterIntStep", PlcValue::int_(0), Opcode::PushInt, -12, {}},
        LoopEndCase{"VariableStep", PlcValue::dint(0), Opcode::LoadVar, -12, {}},
        LoopEndCase{"IntCounterDintStep", PlcValue::int_(-3), Opcode::PushDint, -12, {}},
        LoopEndCase{"JumpPastTheEnd", PlcValue::dint(0), Opcode::PushDint, 5, {}},
        LoopEndCase{"AForceAnywhere", PlcValue::dint(0), Opcode::PushDint, -12, {"sum"}},
        LoopEndCase{
            "RealCounterIsLeftToThePlainPath", PlcValue::real(0.5f), Opcode::PushDint, -12, {}}),
    [](const auto& info) { return info.param.name; });

TEST(Superinstructions, JumpIntoTheMiddleRunsThePlainRest) {
    Program p;
    const auto a = p.var("a", PlcValue::dint(5));
    const auto out = p.var("out", PlcValue::dint(0));
    // The Jump at 1 leads to 3, the second load of a run that starts at 2. The sum must be the 100
    // already on the stack plus 5; taking the run from its start would give 5 + 5 = 10.
    p.op(Opcode::PushDint, 100).op(Opcode::Jump, 2);
    p.op(Opcode::LoadVar, a).op(Opcode::LoadVar, a).op(Opcode::Add).op(Opcode::StoreVar, out);
    Vm vm = make_vm(p);
    ASSERT_TRUE(vm.execute());
    EXPECT_EQ(*vm.memory().get_by_index(out), PlcValue::dint(105));
}

TEST(Superinstructions, FullStackFailsAtThePush) {
    Program p;
    const auto a = p.var("a", PlcValue::dint(5));
    // Each round loads two values and adds them into one, so the stack grows by one per round
    // until it is full. The fault is expected on the load at 0, where the run begins, and with the
    // usual text.
    p.op(Opcode::LoadVar, a).op(Opcode::PushDint, 1).op(Opcode::Add).op(Opcode::Jump, -3);
    Vm vm = make_vm(p);
    const auto run = vm.execute();
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().message, "Stack overflow");
    EXPECT_EQ(vm.pc(), 0u);
}

}  // namespace

namespace {

// Takes the numbers as a vector so that callers can write them as a braced list, and wraps each
// one as a DINT element.
zq_plc_types::ArrayItems dints(std::vector<std::int32_t> values) {
    zq_plc_types::ArrayItems items;
    for (auto v : values) items.push_back(PlcValue::dint(v));
    return items;
}

// Bubble sort of the array `a` (six DINTs), written as the compiler writes loops and elements.
Program bubble_sort(const PlcValue& initial) {
    Program p;
    const auto a = p.var("a", initial);
    const auto i = p.var("i", PlcValue::dint(0));
    const auto j = p.var("j", PlcValue::dint(0));
    const auto t = p.var("t", PlcValue::dint(0));
    // Emits one instruction for a[j] and three for a[j + 1], which the indices in the comments
    // below take into account. Leaving out the addition of 0 also gives the reads two different
    // shapes.
    const auto element = [&](std::int32_t plus) {  // a[j + plus], the array already pushed
        p.op(Opcode::LoadVar, j);
        if (plus != 0) p.op(Opcode::PushDint, plus).op(Opcode::Add);
    };
    // The trailing numbers are instruction indices, and an arrow names the target of a jump: the
    // JumpIfFalse at 5 has offset 49 and leads to 54. Adding or removing an instruction shifts
    // them, and the offsets across that place have to be counted again.
    p.op(Opcode::PushDint, 0).op(Opcode::StoreVar, i);                        // 0
    p.op(Opcode::LoadVar, i).op(Opcode::PushDint, 4).op(Opcode::Le);          // 2: L1
    p.op(Opcode::JumpIfFalse, 49);                                            // 5 -> 54
    p.op(Opcode::PushDint, 0).op(Opcode::StoreVar, j);                        // 6
    // The inner bound is 4 - i because each outer round has moved one more of the largest values
    // to the end. For i = 0, j runs up to 4, and a[j + 1] is then a[5], the last element.
    p.op(Opcode::LoadVar, j).op(Opcode::PushDint, 4).op(Opcode::LoadVar, i);  // 8: L2
    p.op(Opcode::Sub).op(Opcode::Le).op(Opcode::JumpIfFalse, 36);             // 13 -> 49
    p.op(Opcode::LoadVar, a), element(0), p.op(Opcode::LoadArrayIndex);       // 14
    p.op(Opcode::LoadVar, a), element(1), p.op(Opcode::LoadArrayIndex);       // 17
    p.op(Opcode::Gt).op(Opcode::JumpIfFalse, 21);                             // 23 -> 44
    p.op(Opcode::LoadVar, a), element(0), p.op(Opcode::LoadArrayIndex);       // 24
    p.op(Opcode::StoreVar, t);                                                // 27
    // The array and index of the target are pushed before the array is loaded again for the value,
    // so the same array is on the stack twice as well as in its variable. An element store in
    // place must still give the right result with those extra references about.
    p.op(Opcode::LoadVar, a), element(0);                                     // 28
    p.op(Opcode::LoadVar, a), element(1), p.op(Opcode::LoadArrayIndex);       // 30
    // StoreArrayIndex takes array, index and value and leaves the changed array, which the
    // StoreVar then writes back. The old a[j] was saved in t before, as it is overwritten here.
    p.op(Opcode::StoreArrayIndex).op(Opcode::StoreVar, a);                    // 35
    p.op(Opcode::LoadVar, a), element(1), p.op(Opcode::LoadVar, t);           // 37
    p.op(Opcode::StoreArrayIndex).op(Opcode::StoreVar, a);                    // 42
    p.op(Opcode::LoadVar, j).op(Opcode::PushInt, 1).op(Opcode::Add);          // 44: Y
    // The Jump itself is instruction 48, so -40 leads to the inner test at 8.
    p.op(Opcode::StoreVar, j).op(Opcode::Jump, -40);                          // 47 -> 8
    p.op(Opcode::LoadVar, i).op(Opcode::PushInt, 1).op(Opcode::Add);          // 49: X
    // The Jump is instruction 53 and leads to the outer test at 2, not to 0, which would reset i
    // and never finish.
    p.op(Opcode::StoreVar, i).op(Opcode::Jump, -51);                          // 52 -> 2
    p.op(Opcode::Halt);                                                       // 54
    return p;
}

TEST(AggregateRuns, BubbleSortSortsInPlace) {
    // Negative, zero and repeated values in no order. The comparison is a strict Gt, so the two 3s
    // are not swapped with each other.
    const PlcValue unsorted = PlcValue::array(dints({5, -1, 9, 0, 3, 3}));
    const Program p = bubble_sort(unsorted);
    Vm vm = make_vm(p);
    ASSERT_TRUE(vm.execute());
    EXPECT_EQ(*vm.memory().get_by_index(0), PlcValue::array(dints({-1, 0, 3, 3, 5, 9})));
    EXPECT_EQ(p.module.variable_slots[0].initial_value, unsorted) << "the module keeps its copy";
    // In the second scan the array is already sorted, so the swap branch is skipped in each round
    // and the loops run without it.
    EXPECT_EQ(scan_twice(p, false), scan_twice(p, true));
}

// The writes to a are ignored, so each comparison finds the same descending values and swaps in
// vain. The loops end all the same because i and j are not forced. The last swap, at j = 0, leaves
// 9 in t.
TEST(AggregateRuns, ForcedArrayIsReadButNeverWritten) {
    const Program p = bubble_sort(PlcValue::array(dints({3, 2, 1, 0, 0, 0})));
    const PlcValue forced = PlcValue::array(dints({9, 8, 7, 6, 5, 4}));
    const Outcome fast = scan_twice(p, false, {"a"}, forced);
    EXPECT_EQ(fast, scan_twice(p, true, {"a"}, forced));
    EXPECT_EQ(fast.variables[0], forced);
}

TEST(AggregateRuns, NoArrayFailsWhereThePlainInstructionFails) {
    for (const PlcValue& value : {PlcValue::dint(4), PlcValue::string("x")}) {
        const Program p = bubble_sort(value);
        const Outcome fast = scan_twice(p, false);
        EXPECT_EQ(fast, scan_twice(p, true));
        // Instruction 16 is the first LoadArrayIndex. The value is loaded at 14 without complaint,
        // so a run that covers 14 to 16 must report the fault on its last part and leave the same
        // stack behind.
        EXPECT_EQ(fast.pc, 16u);
        // Here the variable is declared as a proper array and only the forced value is none. A
        // fast path has to look at the value that is read, not at the declaration.
        const Outcome forced = scan_twice(bubble_sort(PlcValue::array(dints({1, 2, 3, 4, 5, 6}))),
                                          false, {"a"}, value);
        EXPECT_EQ(forced.pc, 16u);
    }
}

TEST(AggregateRuns, SharedArrayIsCopiedBeforeItChanges) {
    Program p;
    const auto a = p.var("a", PlcValue::array(dints({1, 2})));
    const auto b = p.var("b", PlcValue::dint(0));
    // After this store both variables may refer to the same elements. Changing a[0] in place
    // without a copy would also turn b[0] into 7. The array is kept whole in b although b was
    // declared as DINT.
    p.op(Opcode::LoadVar, a).op(Opcode::StoreVar, b);  // b := a
    p.op(Opcode::LoadVar, a).op(Opcode::PushDint, 0).op(Opcode::PushDint, 7);
    p.op(Opcode::StoreArrayIndex).op(Opcode::StoreVar, a);  // a[0] := 7
    Vm vm = make_vm(p);
    ASSERT_TRUE(vm.execute());
    EXPECT_EQ(*vm.memory().get_by_index(a), PlcValue::array(dints({7, 2})));
    EXPECT_EQ(*vm.memory().get_by_index(b), PlcValue::array(dints({1, 2})));
}

// s.x := s.x + 1 on a structure, as the compiler writes field reads and writes.
Program field_increment(const PlcValue& initial) {
    Program p;
    const auto s = p.var("s", initial);
    // The operand 0 is the position of the field in the structure, not a name.
    p.op(Opcode::LoadVar, s).op(Opcode::LoadStructField, 0).op(Opcode::PushDint, 1).op(Opcode::Add);
    // The order differs from an array store: the new value is already on the stack and the
    // structure goes on top of it. StoreStructField leaves the changed structure for the StoreVar.
    p.op(Opcode::LoadVar, s).op(Opcode::StoreStructField, 0).op(Opcode::StoreVar, s);
    p.op(Opcode::Halt);
    return p;
}

TEST(AggregateRuns, StructureFieldsChangeInPlace) {
    const PlcValue point =
        PlcValue::structure({{"x", PlcValue::int_(1)}, {"y", PlcValue::boolean(true)}});
    const Program p = field_increment(point);
    const Outcome fast = scan_twice(p, false);
    EXPECT_EQ(fast, scan_twice(p, true));
    // Two scans raise x from 1 to 3, and it stays INT although the literal is a DINT. The field y
    // must come through unchanged.
    EXPECT_EQ(fast.variables[0],
              PlcValue::structure({{"x", PlcValue::int_(3)}, {"y", PlcValue::boolean(true)}}));
    // The forced value equals the declared one, so what is checked is that the increments are not
    // kept while the force is in place.
    EXPECT_EQ(scan_twice(p, false, {"s"}, point), scan_twice(p, true, {"s"}, point));
    const Program no_struct = field_increment(PlcValue::dint(1));
    EXPECT_EQ(scan_twice(no_struct, false), scan_twice(no_struct, true));
    // Both scans fail at the field read, before anything is written, so s is still a DINT in the
    // second one and the text appears twice.
    EXPECT_EQ(
        scan_twice(no_struct, false).result,
        "LoadStructField: not a struct, got \"DINT\";LoadStructField: not a struct, got \"DINT\";");
}

}  // namespace

namespace {

// `source` is the starting value of y, the condition and source of copies, and `target` that of x,
// which takes the constants. Their kinds decide which conversions the paired instructions have to
// make.
struct PairCase {
    const char* name;
    PlcValue source;
    PlcValue target;
    std::vector<std::string> forced;
    friend void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }
};

class PairSuperinstructions : public testing::TestWithParam<PairCase> {};

// x := 5; x := TRUE; y := x; IF y THEN n := n + 1; plus a store to a slot that does not exist.
TEST_P(PairSuperinstructions, BehaveLikeThePlainInstructions) {
    const PairCase& c = GetParam();
    Program p;
    const auto x = p.var("x", c.target);
    const auto y = p.var("y", c.source);
    const auto n = p.var("n", PlcValue::int_(0));
    // The condition is read first, so the second scan tests what the first one copied from x into
    // y, not the starting value. The jump leads from 1 to 6, past the increment of n.
    p.op(Opcode::LoadVar, y).op(Opcode::JumpIfFalse, 5);
    p.op(Opcode::LoadVar, n).op(Opcode::PushInt, 1).op(Opcode::Add).op(Opcode::StoreVar, n);
    p.op(Opcode::PushDint, 5).op(Opcode::StoreVar, x);
    // The operand of PushReal carries the bits of the float, 0x40200000 for 2.5. A plain cast to
    // an integer would give 2 and with it a quite different number.
    p.op(Opcode::PushReal, std::bit_cast<std::int32_t>(2.5f)).op(Opcode::StoreVar, x);
    p.op(Opcode::PushBool, 1).op(Opcode::StoreVar, y);
    p.op(Opcode::LoadVar, x).op(Opcode::StoreVar, y);
    // Only slots 0 to 2 exist, so a scan that gets this far ends with a fault on the StoreVar.
    // Text, pc and stack of that fault are compared along with the variables.
    p.op(Opcode::LoadVar, y).op(Opcode::StoreVar, 9);
    EXPECT_EQ(scan_twice(p, false, c.forced), scan_twice(p, true, c.forced));
}

INSTANTIATE_TEST_SUITE_P(
    ConstVarAndBranch, PairSuperinstructions,
    testing::Values(
        PairCase{"Dints", PlcValue::dint(1), PlcValue::dint(0), {}},
        PairCase{"BoolCondition", PlcValue::boolean(false), PlcValue::int_(0), {}},
        PairCase{"RealTarget", PlcValue::real(0), PlcValue::real(0), {}},
        PairCase{"TextTargetAndCondition", PlcValue::string("go"), PlcValue::string(""), {}},
        PairCase{"ArraySource", PlcValue::array({PlcValue::dint(1)}), PlcValue::dint(0), {}},
        PairCase{"ForcedTarget", PlcValue::dint(1), PlcValue::dint(0), {"x"}},
        PairCase{"ForcedCondition", PlcValue::boolean(true), PlcValue::dint(0), {"y"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

TEST(Superinstructions, RunThatEndsTheProgramKeepsThePositionOfItsLastInstruction) {
    Program p;
    const auto d = p.var("d", PlcValue::dint(-7));
    // Since -7 < 1 holds, the jump from 3 to 8 is not taken and instructions 4 to 6 run. There is
    // no Halt, so the program ends right behind the Add; pc must name that Add and not the start
    // of the run, and the -6 stays on the stack.
    p.op(Opcode::LoadVar, d).op(Opcode::PushInt, 1).op(Opcode::Lt).op(Opcode::JumpIfFalse, 5);
    p.op(Opcode::LoadVar, d).op(Opcode::PushInt, 1).op(Opcode::Add);
    const Outcome fast = scan_twice(p, false);
    EXPECT_EQ(fast, scan_twice(p, true));
    EXPECT_EQ(fast.pc, 6u);
}

TEST(AggregateRuns, ArrayIndexedByAnElementOfItself) {
    Program p;  // a[a[-72]]
    const auto a = p.var("a", PlcValue::array(dints({1, 2, 3})));
    p.op(Opcode::LoadVar, a).op(Opcode::LoadVar, a).op(Opcode::PushInt, -72);
    // The inner read is outside the array and gives 0 instead of a fault, so the outer one reads
    // a[0], which is 1. A negative index clamped to the first element would give a[1] = 2.
    p.op(Opcode::LoadArrayIndex).op(Opcode::LoadArrayIndex).op(Opcode::Halt);
    const Outcome fast = scan_twice(p, false);
    EXPECT_EQ(fast, scan_twice(p, true));
    EXPECT_EQ(fast.stack, (std::vector<PlcValue>{PlcValue::dint(1)}));
}

}  // namespace

namespace {

// An outcome as debug texts, since a NaN equals nothing, not even itself.
// How an operation on two variables x and y stands in the code: alone, in an integer run
// (LoadVar x, LoadVar y, op), after the load of its second operand, after a literal y, after
// a literal x (PushDint x, LoadVar y, op), or with a JumpIfFalse after it. A Move keeps
// instructions apart that would be taken together. Each shape also goes with its result
// stored into x.
enum class Shape { Alone, Run, AfterLoad, AfterLiteral, LiteralFirst, Branch };

// The fast paths of single instructions and superinstructions go outside debugging only; each
// must give what the general rules give, for every pair of kinds, zero divisors, NaN and
// overflow (INT_MIN / -1) included.
TEST(FastPaths, SingleInstructionsBehaveLikeTheGeneralRules) {
    // Each value is paired with each, itself included. INT32_MIN with -1 is the quotient that does
    // not fit into a DINT, and -0.0 differs from 0.0 in its sign although the two compare equal.
    const std::vector<PlcValue> operands = {PlcValue::dint(7),
                                            PlcValue::dint(0),
                                            PlcValue::dint(-1),
                                            PlcValue::dint(INT32_MIN),
                                            PlcValue::real(2.5f),
                                            PlcValue::real(0.0f),
                                            PlcValue::real(-0.0f),
                                            PlcValue::real(std::numeric_limits<float>::quiet_NaN()),
                                            PlcValue::real(std::numeric_limits<float>::infinity()),
                                            PlcValue::boolean(true),
                                            PlcValue::boolean(false),
                                            PlcValue::int_(3),
                                            PlcValue::string("x")};
    const Opcode binary[] = {Opcode::Add, Opcode::Sub, Opcode::Mul, Opcode::Div, Opcode::Modulo,
                             Opcode::Eq,  Opcode::Ne,  Opcode::Lt,  Opcode::Le,  Opcode::Gt,
                             Opcode::Ge,  Opcode::And, Opcode::Or,  Opcode::Xor};
    const Shape shapes[] = {Shape::Alone,        Shape::Run,          Shape::AfterLoad,
                            Shape::AfterLiteral, Shape::LiteralFirst, Shape::Branch};
    using zq_plc_types::ValueKind;
    for (const PlcValue& a : operands) {
        for (const PlcValue& b : operands) {
            for (const Opcode operation : binary) {
                for (const Shape shape : shapes) {
                    // PushDint can carry nothing but a DINT, so the shapes with a literal are
                    // skipped when the operand in that place is of another kind.
                    if ((shape == Shape::AfterLiteral && b.kind() != ValueKind::Dint) ||
                        (shape == Shape::LiteralFirst && a.kind() != ValueKind::Dint)) {
                        continue;
                    }
                    // Without the store the result stays on the stack and is compared there. With
                    // it, the second scan calculates with the first result, unless x is a literal:
                    // 7 + -1 gives 6 and then 5.
                    for (const bool stored : {false, true}) {
                        Program p;
                        const auto x = p.var("x", a);
                        const auto y = p.var("y", b);
                        if (shape == Shape::LiteralFirst) {
                            p.op(Opcode::PushDint, a.as_dint());
                        } else {
                            p.op(Opcode::LoadVar, x);
                        }
                        // A Move here parts the first load from the rest, which leaves load y and
                        // the operation, or literal and operation, as the part that can be taken
                        // together. For Alone and Branch the Move comes after both loads, so the
                        // operation has no load directly before it.
                        if (shape == Shape::AfterLoad || shape == Shape::AfterLiteral) {
                            p.op(Opcode::Move);
                        }
                        if (shape == Shape::AfterLiteral) {
                            p.op(Opcode::PushDint, b.as_dint());
                        } else {
                            p.op(Opcode::LoadVar, y);
                        }
                        if (shape == Shape::Alone || shape == Shape::Branch) p.op(Opcode::Move);
                        p.op(operation);
                        if (shape == Shape::Branch) {
                            // A false condition jumps over the PushInt. Without a store that is
                            // the end of the program; with one it is the StoreVar, reached with
                            // nothing on the stack, and all kinds of code must treat that case
                            // alike.
                            p.op(Opcode::JumpIfFalse, 2).op(Opcode::PushInt, 1);
                        }
                        if (stored) p.op(Opcode::StoreVar, x);
                        // Compared as texts because NaN results occur, and the outcomes themselves
                        // would then be unequal even when both sides agree.
                        EXPECT_EQ(described(scan_twice(p, false)), described(scan_twice(p, true)));
                    }
                }
            }
        }
        for (const Opcode operation : {Opcode::Neg, Opcode::Not}) {
            Program p;
            p.op(Opcode::LoadVar, p.var("x", a)).op(operation);
            EXPECT_EQ(described(scan_twice(p, false)), described(scan_twice(p, true)));
        }
    }
}

// t := a[i] and t := a[i + 1] at once, for elements and targets of several kinds, positions
// inside and outside the array, and a forced target.
TEST(FastPaths, ElementReadsIntoVariablesBehaveLikeTheGeneralRules) {
    const PlcValue mixed = PlcValue::array(
        {PlcValue::int_(1), PlcValue::real(2.0f), PlcValue::string("s"), PlcValue::dint(4)});
    // With the offset each position moves up by one: -1 becomes the valid 0, and 3 becomes 4, just
    // past the end. The INT and REAL indices check that the kind of the index is handled alike
    // too.
    const std::vector<PlcValue> indices = {PlcValue::dint(-1), PlcValue::dint(0),
                                           PlcValue::dint(2),  PlcValue::dint(3),
                                           PlcValue::int_(1),  PlcValue::real(1.0f)};
    const std::vector<PlcValue> targets = {PlcValue::dint(0), PlcValue::int_(0),
                                           PlcValue::real(0.0f), PlcValue::string("")};
    for (const PlcValue& index : indices) {
        for (const PlcValue& target : targets) {
            for (const bool offset : {false, true}) {
                for (const std::vector<std::string>& forced :
                     {std::vector<std::string>{}, std::vector<std::string>{"t"}}) {
                    Program p;
                    const auto a = p.var("a", mixed);
                    const auto i = p.var("i", index);
                    const auto t = p.var("t", target);
                    p.op(Opcode::LoadVar, a).op(Opcode::LoadVar, i);
                    // A literal and an Add between the index and the read give a longer sequence,
                    // so the direct form and the form with an offset are both covered.
                    if (offset) p.op(Opcode::PushInt, 1).op(Opcode::Add);
                    p.op(Opcode::LoadArrayIndex).op(Opcode::StoreVar, t);
                    EXPECT_EQ(scan_twice(p, false, forced), scan_twice(p, true, forced));
                }
            }
        }
    }
}

// IF x < a[i] THEN ... and the like with a[i + 1], for values and elements of several kinds and
// positions inside and outside the array.
TEST(FastPaths, ElementComparisonsBehaveLikeTheGeneralRules) {
    // The number 5 appears in three kinds, so Eq has to agree across kinds and not just for two
    // DINTs.
    const PlcValue mixed = PlcValue::array(
        {PlcValue::dint(5), PlcValue::int_(5), PlcValue::real(5.0f), PlcValue::string("s")});
    const std::vector<PlcValue> values = {PlcValue::dint(5), PlcValue::dint(-2), PlcValue::int_(5),
                                          PlcValue::real(5.0f), PlcValue::string("s")};
    const std::vector<PlcValue> indices = {PlcValue::dint(-1), PlcValue::dint(0), PlcValue::dint(2),
                                           PlcValue::dint(3), PlcValue::int_(1)};
    for (const PlcValue& value : values) {
        for (const PlcValue& index : indices) {
            for (const bool offset : {false, true}) {
                for (const Opcode comparison : {Opcode::Lt, Opcode::Eq, Opcode::Ge}) {
                    Program p;
                    const auto x = p.var("x", value);
                    const auto a = p.var("a", mixed);
                    const auto i = p.var("i", index);
                    const auto n = p.var("n", PlcValue::dint(0));
                    // The value to compare lies below the array and the index, so the element read
                    // replaces those two and the comparison finds x as its left operand.
                    p.op(Opcode::LoadVar, x).op(Opcode::LoadVar, a).op(Opcode::LoadVar, i);
                    if (offset) p.op(Opcode::PushInt, 1).op(Opcode::Add);
                    // The jump goes over the push and the store to the Halt, so n is 1 when the
                    // comparison held and 0 when it did not or the scan failed earlier.
                    p.op(Opcode::LoadArrayIndex).op(comparison).op(Opcode::JumpIfFalse, 3);
                    p.op(Opcode::PushDint, 1).op(Opcode::StoreVar, n).op(Opcode::Halt);
                    EXPECT_EQ(scan_twice(p, false), scan_twice(p, true));
                }
            }
        }
    }
}

// a[i] := v in place, for elements and values of several kinds, positions inside and outside
// the array, and an array that another variable shares.
TEST(FastPaths, ElementStoresBehaveLikeTheGeneralRules) {
    const PlcValue mixed =
        PlcValue::array({PlcValue::int_(1), PlcValue::real(2.0f), PlcValue::string("s"),
                         PlcValue::dint(4), PlcValue::boolean(true)});
    // Positions 0 to 4 are inside and -1 and 5 lie just outside on either side. The last two
    // repeat the positions 1 and 3 with an index that is not a DINT.
    const std::vector<PlcValue> indices = {
        PlcValue::dint(-1), PlcValue::dint(0),    PlcValue::dint(1),
        PlcValue::dint(2),  PlcValue::dint(3),    PlcValue::dint(4),
        PlcValue::dint(5),  PlcValue::real(1.0f), PlcValue::int_(3)};
    // The last value is the array itself, so one case puts a whole array into an element.
    const std::vector<PlcValue> values = {PlcValue::dint(9),     PlcValue::int_(8),
                                          PlcValue::real(0.5f),  PlcValue::boolean(false),
                                          PlcValue::string("t"), mixed};
    for (const PlcValue& index : indices) {
        for (const PlcValue& value : values) {
            for (const bool shared : {false, true}) {
                Program p;
                const auto a = p.var("a", mixed);
                const auto b = p.var("b", PlcValue::dint(0));
                const auto i = p.var("i", index);
                const auto v = p.var("v", value);
                // Gives the elements a second owner before the store, so the change must go to a
                // copy. The next scan repeats the assignment, so b then holds what the first scan
                // left in a, and a must be copied once more.
                if (shared) p.op(Opcode::LoadVar, a).op(Opcode::StoreVar, b);
                p.op(Opcode::LoadVar, a).op(Opcode::LoadVar, i).op(Opcode::LoadVar, v);
                p.op(Opcode::StoreArrayIndex).op(Opcode::StoreVar, a);
                EXPECT_EQ(scan_twice(p, false), scan_twice(p, true));
            }
        }
    }
}

}  // namespace
