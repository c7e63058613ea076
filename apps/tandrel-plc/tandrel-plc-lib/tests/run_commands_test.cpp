// Local run, single scan, debugging, watch and force through the real transport, on small
// hand-assembled programs (the compiler's own output is exercised by the compile tests).

#include "run_fixture.hpp"

#include <json_io/parse.hpp>
#include <json_io/write.hpp>
#include <zq_plc_types/module.hpp>

using tandrel_test::integer;
using tandrel_test::RunCommands;
using tandrel_test::watched;
using zq_plc_types::CompiledModule;
using zq_plc_types::Instruction;
using zq_plc_types::Opcode;
using zq_plc_types::PlcValue;

namespace {

// For literals written in the tests: the text must parse, since the result is dereferenced
// directly.
json_io::Value json(std::string_view text) {
    return *json_io::parse(text);
}

// count := count + 1 (line 1); flag := TRUE (line 2).
CompiledModule counter_program() {
    CompiledModule m;
    m.name = "Counter";
    // The order matters: the operands of LoadVar and StoreVar below are indexes into this list, 0
    // for count and 1 for flag. For PushDint and PushBool the operand is the value itself.
    m.variable_slots = {{"count", PlcValue::dint(0)}, {"flag", PlcValue::boolean(false)}};
    m.instructions = {{Opcode::LoadVar, 0},        {Opcode::PushDint, 1},
                      {Opcode::Add, std::nullopt}, {Opcode::StoreVar, 0},
                      {Opcode::PushBool, 1},       {Opcode::StoreVar, 1},
                      {Opcode::Halt, std::nullopt}};
    m.pou_table = {{"Counter", 0}};
    m.line_map = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 2}};
    return m;
}

}  // namespace

// Three kinds of answer are expected without a program: running asks for a build, commands that
// act on a runtime are refused, and the plain reads succeed with empty or stopped values.
TEST_F(RunCommands, NothingRunsBeforeABuild) {
    for (const char* command : {"plc_run", "plc_step"}) {
        auto reply = page->call(command, config(10, 100));
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(reply.error(), "No compiled program. Click Build first.");
    }
    for (const char* command : {"step_instruction", "continue_execution"}) {
        EXPECT_EQ(page->call(command).error(), "No runtime. Compile first.");
    }
    EXPECT_EQ(page->call("set_breakpoint", json(R"({"line":1})")).error(),
              "No runtime. Compile first.");
    // Arguments are checked before the runtime: there is no runtime here either, yet the missing
    // line is what gets reported.
    EXPECT_EQ(page->call("set_breakpoint").error(),
              "invalid args `line` for command `set_breakpoint`: command set_breakpoint missing "
              "required key line");
    EXPECT_EQ(page->call("get_breakpoints").value, json("[]"));
    EXPECT_TRUE(page->call("get_current_pc_line").value.is_null());
    EXPECT_EQ(page->call("get_watched_variables").value, json("[]"));
    auto state = page->call("get_runtime_state");
    EXPECT_EQ(state.value.find("state")->as_string(), "stopped");
    EXPECT_EQ(state.value.find("cycle_count")->as_unsigned(), 0u);
    EXPECT_EQ(page->call("force_variable", json(R"({"name":"x","value":1})")).error(),
              "Runtime not running");
    EXPECT_EQ(page->call("unforce_variable", json(R"({"name":"x"})")).error(),
              "Runtime not running");
    // None of the refused commands or reads above may have sent an event to the page.
    EXPECT_TRUE(page->take_events().empty());
    // Just the refusal is checked, not its text, because two reasons apply at once: a cycle time
    // of 0 and no compiled program.
    auto zero = page->call("plc_run", config(0, 100));
    EXPECT_FALSE(zero.ok);
}

TEST_F(RunCommands, RunStreamsWatchAndStateUntilStopped) {
    build(
        "PROGRAM Counter\nVAR\n    count : DINT;\n    flag : BOOL;\nEND_VAR\n"
        "count := count + 1;\nflag := TRUE;\nEND_PROGRAM\n");
    tandrel_test::Reply run = page->call("plc_run", config(10, 1000));
    ASSERT_TRUE(run.ok);
    tandrel_test::EventsSince events(*page, run);
    std::uint64_t last_count = 0;
    // Each pass takes one pair, the watch update first and then the state. Five pairs are enough
    // to see the order hold and the count rise.
    for (int pair = 0; pair < 5; ++pair) {
        auto watch = events.next();
        ASSERT_TRUE(watch.has_value()) << watch.error();
        ASSERT_EQ(watch->name, "watch-update");
        const json_io::Value* count = watched(watch->payload, "count");
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->find("type_name")->as_string(), "DINT");
        EXPECT_EQ(count->find("quality")->as_string(), "good");
        auto state = events.next();
        ASSERT_TRUE(state.has_value());
        ASSERT_EQ(state->name, "runtime-state");
        EXPECT_EQ(state->payload.find("state")->as_string(), "running");
        // A pair a cycle while the page keeps up; when it does not, the newest cycle replaces
        // one not yet sent. The watch list and the state are always of the same cycle.
        std::uint64_t cycles = state->payload.find("cycle_count")->as_unsigned();
        // Greater, not exactly one more, because cycles may be skipped between two pairs.
        EXPECT_GT(cycles, last_count);
        // The program adds 1 to count in each scan from 0, so count equals the cycle number: at
        // cycle 7 the watch row must be {"Dint":7}. This is what ties the two events to the same
        // cycle. The doubled braces are how fmt writes a literal brace.
        EXPECT_EQ(*count->find("value"), json(fmt::format(R"({{"Dint":{}}})", cycles)));
        last_count = cycles;
    }
    auto stop = page->call("plc_stop");
    ASSERT_TRUE(stop.ok);
    // The stopped state must reach the page before the reply to plc_stop does, so a page that has
    // its reply already shows the right state.
    ASSERT_FALSE(stop.events_before.empty());
    EXPECT_EQ(stop.events_before.back().name, "runtime-state");
    EXPECT_EQ(stop.events_before.back().payload.find("state")->as_string(), "stopped");
    // At most one more cycle may finish, and it reports "stopped" without a watch update.
    while (auto late = page->next_event(std::chrono::milliseconds(300))) {
        EXPECT_EQ(late->name, "runtime-state");
        EXPECT_EQ(late->payload.find("state")->as_string(), "stopped");
    }
    // The runtime stays: its values can still be watched.
    auto rows = page->call("get_watched_variables").value;
    // Five pairs with rising cycle numbers mean at least five finished scans; more may have run
    // since, hence no exact value.
    EXPECT_GE(integer(*watched(rows, "count")->find("value")), 5);
}

TEST_F(RunCommands, EndlessScanFailsOnTheWatchdogAndEverythingStillAnswers) {
    build(
        "PROGRAM Endless\nVAR\n    x : DINT;\nEND_VAR\nWHILE TRUE DO\n    x := x + 1;\n"
        "END_WHILE;\nEND_PROGRAM\n");
    // The loop cannot end by itself, so the 50 ms watchdog is what has to end this scan. The 10 ms
    // cycle time plays no part until a scan finishes.
    ASSERT_TRUE(page->call("plc_run", config(10, 50)).ok);
    auto failure = page->next_event();
    ASSERT_TRUE(failure.has_value()) << failure.error();
    ASSERT_EQ(failure->name, "runtime-state");
    EXPECT_EQ(failure->payload.find("state")->as_string(), "error");
    const std::string message = failure->payload.find("error_message")->as_string();
    // The measured time in the middle of the message differs from run to run, so just its start
    // and end are compared.
    EXPECT_TRUE(message.starts_with("Cycle time ") && message.ends_with(" exceeded watchdog 50ms"))
        << message;
    // The scan cut off by the watchdog is counted as a cycle too.
    EXPECT_EQ(failure->payload.find("cycle_count")->as_unsigned(), 1u);
    // Asking for the state must give the very record the event carried, so a page that missed the
    // event loses nothing.
    EXPECT_EQ(page->call("get_runtime_state").value, failure->payload);
    // At a 10 ms cycle about twenty more scans would fit into this wait. Silence shows that the
    // run ended with the failure and does not start again.
    EXPECT_FALSE(page->next_event(std::chrono::milliseconds(200)).has_value());
    EXPECT_TRUE(page->call("plc_stop").ok);
    // A stop is accepted after a failure and replaces the error state.
    EXPECT_EQ(page->call("get_runtime_state").value.find("state")->as_string(), "stopped");
    // The runtime is still there, so this enters the same endless loop again. The watchdog guards
    // it here as well, but the failure comes back as the command's error.
    auto step = page->call("continue_execution");
    ASSERT_FALSE(step.ok);
    EXPECT_TRUE(step.error().starts_with("Watchdog timeout")) << step.error();
}

// Hand-assembled lines: a breakpoint stands before the first instruction of its line.
TEST_F(RunCommands, BreakpointStepAndContinue) {
    load(counter_program());
    ASSERT_TRUE(page->call("plc_step").ok);  // builds the runtime with one scan
    // Drops the events of the first scan, which would otherwise upset the exact event counts
    // checked below.
    page->take_events();
    ASSERT_TRUE(page->call("set_breakpoint", json(R"({"line":2})")).ok);
    // Setting the same line twice must leave a single entry in the list.
    ASSERT_TRUE(page->call("set_breakpoint", json(R"({"line":2})")).ok);
    EXPECT_EQ(page->call("get_breakpoints").value, json("[2]"));

    auto hit = page->call("continue_execution");
    ASSERT_TRUE(hit.ok) << hit.error();
    EXPECT_EQ(hit.value, json(R"({"state":"paused","current_line":2})"));
    // The order is fixed: values first, then the hit, then the state. A page told of the hit
    // therefore already has the values that belong to it.
    ASSERT_EQ(hit.events_before.size(), 3u);
    EXPECT_EQ(hit.events_before[0].name, "watch-update");
    EXPECT_EQ(hit.events_before[1].name, "breakpoint-hit");
    EXPECT_EQ(hit.events_before[1].payload, hit.value);
    EXPECT_EQ(hit.events_before[2].name, "runtime-state");
    EXPECT_EQ(hit.events_before[2].payload.find("state")->as_string(), "paused");
    EXPECT_EQ(page->call("get_current_pc_line").value, json("2"));

    // Line 2 is the last: the step ends the scan and stands at the start of the next.
    auto step = page->call("step_instruction");
    ASSERT_TRUE(step.ok) << step.error();
    EXPECT_EQ(step.value, json(R"({"state":"paused","current_line":1})"));
    ASSERT_EQ(step.events_before.size(), 3u);
    EXPECT_EQ(step.events_before[1].name, "breakpoint-hit");
    // One scan from plc_step and one from the continue and step together make 2.
    EXPECT_EQ(*watched(step.events_before[0].payload, "count")->find("value"),
              json(R"({"Dint":2})"));

    auto again = page->call("continue_execution");
    EXPECT_EQ(again.value, json(R"({"state":"paused","current_line":2})"));

    ASSERT_TRUE(page->call("clear_breakpoint", json(R"({"line":2})")).ok);
    ASSERT_TRUE(page->call("clear_breakpoint", json(R"({"line":9})")).ok);
    EXPECT_EQ(page->call("get_breakpoints").value, json("[]"));
    auto end = page->call("continue_execution");
    ASSERT_TRUE(end.ok) << end.error();
    EXPECT_EQ(end.value.find("state")->as_string(), "stopped");
    // Without a breakpoint the rest of the scan runs through, so there is no breakpoint-hit event
    // between the values and the state.
    ASSERT_EQ(end.events_before.size(), 2u);
    EXPECT_EQ(end.events_before[0].name, "watch-update");
    EXPECT_EQ(end.events_before[1].payload.find("state")->as_string(), "paused")
        << "a single scan's runtime stands paused between scans";
    // Three scans in all: the first plc_step, the continue finished by the step, and the second
    // continue finished by this one. Pausing in the middle of a scan does not count as a cycle.
    EXPECT_EQ(end.events_before[1].payload.find("cycle_count")->as_unsigned(), 3u);
}

// Each forced value is followed by a scan that stores into count, so the row shows whether the
// force holds against the program's own assignment.
TEST_F(RunCommands, LocalForceAndUnforce) {
    load(counter_program());
    ASSERT_TRUE(page->call("plc_step").ok);
    struct Case {
        const char* value;
        const char* forced;  // tagged value seen in the watch list
    };
    // The type follows the JSON value, not the declared DINT. Whole numbers keep their low 32 bits
    // as a signed value: 4294967295 is 2^32 - 1 and becomes -1, 4294967297 is 2^32 + 1 and becomes
    // 1. Null forces a DINT of 0.
    const Case cases[] = {
        {"4294967295", R"({"Dint":-1})"}, {"4294967297", R"({"Dint":1})"},
        {"-1", R"({"Dint":-1})"},         {"1.5", R"({"Real":1.5})"},
        {R"("7")", R"({"String":"7"})"},  {"null", R"({"Dint":0})"},
        {"true", R"({"Bool":true})"},
    };
    for (const Case& c : cases) {
        auto reply = page->call("force_variable",
                                json(fmt::format(R"({{"name":"count","value":{}}})", c.value)));
        ASSERT_TRUE(reply.ok) << c.value << ": " << reply.error();
        auto watch = page->call("plc_step").events_before;
        // Guards the front() below, which must not be called on an empty list.
        ASSERT_FALSE(watch.empty());
        const json_io::Value* row = watched(watch.front().payload, "count");
        EXPECT_EQ(*row->find("value"), json(c.forced)) << c.value;
        EXPECT_EQ(row->find("quality")->as_string(), "forced");
    }
    EXPECT_EQ(page->call("force_variable", json(R"({"name":"nope","value":1})")).error(),
              "Variable 'nope' not found");
    ASSERT_TRUE(page->call("unforce_variable", json(R"({"name":"count"})")).ok);
    // Forcing needs a variable that exists, but releasing an unknown name is accepted.
    ASSERT_TRUE(page->call("unforce_variable", json(R"({"name":"never"})")).ok);
    // Read without another scan: the quality must be back to good as soon as the force is
    // released.
    auto rows = page->call("get_watched_variables").value;
    EXPECT_EQ(watched(rows, "count")->find("quality")->as_string(), "good");
    EXPECT_EQ(*watched(rows, "flag"), json(R"({"name":"flag","value":true,"type_name":"BOOL",)"
                                           R"("quality":"good"})"));
}

TEST_F(RunCommands, ASecondRunCarriesValuesAndLeavesOneScanTask) {
    load(counter_program());
    ASSERT_TRUE(page->call("plc_run", config(100, 1000)).ok);
    // Waits until the first run has reported something, so that there are values to carry over
    // when the second run starts.
    ASSERT_TRUE(page->next_event().has_value());
    ASSERT_TRUE(page->call("plc_run", config(100, 1000)).ok);
    // Drops what was received so far, so the count below starts with the second run.
    page->take_events();
    // Over one second a single task at 100 ms sends about ten state events; two would send
    // about twenty.
    int states = 0;
    std::uint64_t previous = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        auto event = page->next_event(std::chrono::milliseconds(300));
        // Timeouts and watch updates are skipped, so each cycle is counted once, by its state
        // event.
        if (!event || event->name != "runtime-state") continue;
        std::uint64_t count = event->payload.find("cycle_count")->as_unsigned();
        // 0 means no state seen yet; the comparison starts with the second one.
        if (previous != 0) {
            EXPECT_GT(count, previous);
        }
        previous = count;
        ++states;
    }
    // 14 leaves room for uneven timing above the ten of one task and stays clear of the twenty of
    // two.
    EXPECT_LE(states, 14);
    auto rows = page->call("get_watched_variables").value;
    // The cycle number starts again with the second run but the variables do not. With 1 scan in
    // the first run and 10 in the second, count is 11 while the cycle number is 10.
    EXPECT_GT(integer(*watched(rows, "count")->find("value")),
              static_cast<std::int64_t>(previous));  // carried over from the first run
    page->call("plc_stop");
}
