// Debugging a compiled program through the real transport: a run that a breakpoint pauses,
// steps line by line across a call and the end of a scan, continue in a run and after a single
// scan, a failing scan, and a single scan after a new build.

#include "run_fixture.hpp"

#include <chrono>
#include <string>

using tandrel_test::Event;
using tandrel_test::EventsSince;
using tandrel_test::integer;
using tandrel_test::json;
using tandrel_test::RunCommands;
using tandrel_test::watched;

namespace {

using namespace std::chrono_literals;

// Line 6 counts the scans, line 7 calls Bump, line 8 doubles the count.
constexpr std::string_view main_program =
    "PROGRAM Main\n"
    "VAR\n"
    "    count : DINT;\n"
    "    total : DINT;\n"
    "END_VAR\n"
    "count := count + 1;\n"
    "Bump(step := count);\n"
    "total := count * 2;\n"
    "END_PROGRAM\n";

// Line 10 adds each step it is given.
const std::pair<std::string, std::string> bump{"Bump.st",
                                               "FUNCTION_BLOCK Bump\n"
                                               "VAR_INPUT\n"
                                               "    step : DINT;\n"
                                               "END_VAR\n"
                                               "VAR_OUTPUT\n"
                                               "    seen : DINT;\n"
                                               "END_VAR\n"
                                               "(* the sum of the steps *)\n"
                                               "\n"
                                               "seen := seen + step;\n"
                                               "END_FUNCTION_BLOCK\n"};

// The integer value of a watch row, plain (get_watched_variables) or tagged ("watch-update").
std::int64_t value_of(const json_io::Value& rows, std::string_view name) {
    const json_io::Value* row = watched(rows, name);
    EXPECT_NE(row, nullptr) << name;
    if (!row) return -1;
    const json_io::Value& value = *row->find("value");
    return integer(value.is_object() ? value.as_object().front().value : value);
}

std::string state_of(const json_io::Value& info) {
    return info.find("state")->as_string();
}

}  // namespace

class Debugging : public RunCommands {
  protected:
    // The next event of that name, skipping the others.
    Event next_named(EventsSince& events, std::string_view name) {
        for (;;) {
            auto event = events.next();
            if (!event) {
                ADD_FAILURE() << "no " << name << ": " << event.error();
                return {};
            }
            if (event->name == name) return *event;
        }
    }
    json_io::Value rows() { return page->call("get_watched_variables").value; }
};

// A breakpoint set while the program runs pauses the run before its line: the state, the
// event with the line, and then no cycles and no values until the program goes on; watch and
// force work meanwhile. Continue finishes the scan and the run cycles on to the breakpoint.
TEST_F(Debugging, ABreakpointPausesTheRunAndContinueResumesIt) {
    build(main_program, {bump});
    auto run = page->call("plc_run", config(5, 1000));
    ASSERT_TRUE(run.ok) << run.error();
    EventsSince events(*page, run);
    ASSERT_EQ(state_of(next_named(events, "runtime-state").payload), "running");

    auto set = page->call("set_breakpoint", json(R"({"line":8})"));
    ASSERT_TRUE(set.ok) << set.error();
    EventsSince after_set(*page, set);
    const Event hit = next_named(after_set, "breakpoint-hit");
    EXPECT_EQ(hit.payload, json(R"({"state":"paused","current_line":8})"));
    const Event paused = next_named(after_set, "runtime-state");
    EXPECT_EQ(state_of(paused.payload), "paused");
    EXPECT_EQ(page->call("get_runtime_state").value, paused.payload);
    const std::uint64_t cycles = paused.payload.find("cycle_count")->as_unsigned();
    // The paused scan ran lines 6 and 7; line 8 waits.
    const std::int64_t count = value_of(rows(), "count");
    EXPECT_EQ(count, static_cast<std::int64_t>(cycles) + 1);
    EXPECT_EQ(value_of(rows(), "total"), 2 * (count - 1));

    // Paused: no cycles and no values, while watch and force still answer.
    while (auto late = page->next_event(300ms)) {
        ADD_FAILURE() << "an event while paused: " << late->name;
    }
    EXPECT_EQ(page->call("get_runtime_state").value.find("cycle_count")->as_unsigned(), cycles);
    ASSERT_TRUE(page->call("force_variable", json(R"({"name":"total","value":7})")).ok);
    EXPECT_EQ(value_of(rows(), "total"), 7);
    ASSERT_TRUE(page->call("unforce_variable", json(R"({"name":"total"})")).ok);
    EXPECT_EQ(value_of(rows(), "count"), count);

    auto go_on = page->call("continue_execution");
    ASSERT_TRUE(go_on.ok) << go_on.error();
    EXPECT_EQ(go_on.value.find("state")->as_string(), "running");
    EventsSince after_continue(*page, go_on);
    const Event next_hit = next_named(after_continue, "breakpoint-hit");
    EXPECT_EQ(next_hit.payload, json(R"({"state":"paused","current_line":8})"));
    EXPECT_EQ(value_of(rows(), "total"), 2 * count);
    EXPECT_EQ(value_of(rows(), "count"), count + 1);

    ASSERT_TRUE(page->call("clear_breakpoint", json(R"({"line":8})")).ok);
    auto resume = page->call("continue_execution");
    EXPECT_EQ(resume.value.find("state")->as_string(), "running");
    EventsSince cycling(*page, resume);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(state_of(next_named(cycling, "runtime-state").payload), "running");
    }
    ASSERT_TRUE(page->call("plc_stop").ok);
    EXPECT_EQ(state_of(page->call("get_runtime_state").value), "stopped");
}

// Stopping a paused run abandons the paused scan: the values and the state are those of the last
// complete scan.
TEST_F(Debugging, StopWhilePausedShowsTheLastCompleteScan) {
    build(main_program, {bump});
    auto run = page->call("plc_run", config(5, 1000));
    ASSERT_TRUE(run.ok) << run.error();
    ASSERT_TRUE(page->call("set_breakpoint", json(R"({"line":8})")).ok);
    EventsSince events(*page, run);
    next_named(events, "breakpoint-hit");
    ASSERT_FALSE(HasFailure());
    const auto cycles = static_cast<std::int64_t>(
        next_named(events, "runtime-state").payload.find("cycle_count")->as_unsigned());
    EXPECT_EQ(value_of(rows(), "count"), cycles + 1);
    ASSERT_TRUE(page->call("plc_stop").ok);
    const json_io::Value info = page->call("get_runtime_state").value;
    EXPECT_EQ(state_of(info), "stopped");
    EXPECT_EQ(integer(*info.find("cycle_count")), cycles);
    EXPECT_EQ(value_of(rows(), "count"), cycles);
    EXPECT_EQ(value_of(rows(), "total"), 2 * cycles);
    EXPECT_EQ(value_of(rows(), "seen"), cycles * (cycles + 1) / 2);
}

// Step Into goes line by line: into the called block (line 10 of its file), out of it at its
// end (line 8 of the caller), and past the end of the scan into the next one, each step naming
// its line in the answer and the event.
TEST_F(Debugging, StepsGoLineByLineAcrossACallAndTheEndOfTheScan) {
    build(main_program, {bump});
    ASSERT_TRUE(page->call("plc_step").ok);
    struct Expected {
        std::uint32_t line;
        std::int64_t count, seen, total;
    };
    const Expected steps[] = {
        {6, 1, 1, 2}, {7, 2, 1, 2},  {10, 2, 1, 2}, {8, 2, 3, 2}, {6, 2, 3, 4},
        {7, 3, 3, 4}, {10, 3, 3, 4}, {8, 3, 6, 4},  {6, 3, 6, 6},
    };
    for (const Expected& expected : steps) {
        SCOPED_TRACE(expected.line);
        auto step = page->call("step_instruction");
        ASSERT_TRUE(step.ok) << step.error();
        const json_io::Value where =
            json(fmt::format(R"({{"state":"paused","current_line":{}}})", expected.line));
        EXPECT_EQ(step.value, where);
        ASSERT_EQ(step.events_before.size(), 3u);
        EXPECT_EQ(step.events_before[1].payload, where);
        const json_io::Value& values = step.events_before[0].payload;
        EXPECT_EQ(value_of(values, "count"), expected.count);
        EXPECT_EQ(value_of(values, "seen"), expected.seen);
        EXPECT_EQ(value_of(values, "total"), expected.total);
        EXPECT_EQ(state_of(step.events_before[2].payload), "paused");
    }
}

// After a single scan, continue goes to the next breakpoint or the end of that scan, and the
// runtime stands paused between scans.
TEST_F(Debugging, ContinueAfterASingleScanEndsTheScan) {
    build(main_program, {bump});
    ASSERT_TRUE(page->call("plc_step").ok);
    ASSERT_TRUE(page->call("set_breakpoint", json(R"({"line":8})")).ok);
    auto scan = page->call("plc_step");
    ASSERT_TRUE(scan.ok) << scan.error();
    ASSERT_EQ(scan.events_before.size(), 3u);
    EXPECT_EQ(scan.events_before[1].payload, json(R"({"state":"paused","current_line":8})"));
    EXPECT_EQ(state_of(scan.events_before[2].payload), "paused");
    EXPECT_EQ(value_of(rows(), "total"), 2);

    auto rest = page->call("continue_execution");
    ASSERT_TRUE(rest.ok) << rest.error();
    EXPECT_EQ(rest.value.find("state")->as_string(), "stopped");
    ASSERT_EQ(rest.events_before.size(), 2u);
    EXPECT_EQ(value_of(rest.events_before[0].payload, "total"), 4);
    EXPECT_EQ(state_of(rest.events_before[1].payload), "paused");
    EXPECT_EQ(rest.events_before[1].payload.find("cycle_count")->as_unsigned(), 2u);
    EXPECT_EQ(page->call("get_current_pc_line").value.is_null(), false);
}

// A scan that fails during a run: the state "error" with the engine's message, the run ends,
// and a stop makes it "stopped", in the events and in get_runtime_state alike.
TEST_F(Debugging, AFailingScanEndsTheRunInErrorAndStopClearsIt) {
    build(
        "PROGRAM Main\nVAR\n    count : DINT;\n    q : DINT;\nEND_VAR\n"
        "count := count + 1;\nq := 100 / (3 - count);\nEND_PROGRAM\n");
    auto run = page->call("plc_run", config(5, 1000));
    ASSERT_TRUE(run.ok) << run.error();
    EventsSince events(*page, run);
    Event failed;
    do {
        failed = next_named(events, "runtime-state");
    } while (!HasFailure() && state_of(failed.payload) == "running");
    EXPECT_EQ(state_of(failed.payload), "error");
    EXPECT_EQ(failed.payload.find("error_message")->as_string(), "Division by zero");
    EXPECT_EQ(failed.payload.find("cycle_count")->as_unsigned(), 2u);
    EXPECT_EQ(page->call("get_runtime_state").value, failed.payload);
    EXPECT_FALSE(page->next_event(300ms).has_value()) << "the run has ended";

    auto stop = page->call("plc_stop");
    ASSERT_TRUE(stop.ok);
    ASSERT_FALSE(stop.events_before.empty());
    EXPECT_EQ(state_of(stop.events_before.back().payload), "stopped");
    const json_io::Value info = page->call("get_runtime_state").value;
    EXPECT_EQ(state_of(info), "stopped");
    EXPECT_TRUE(info.find("error_message")->is_null());
    EXPECT_EQ(value_of(rows(), "count"), 3);
}

// A single scan after a build that stored a new program runs the new program, keeping the
// breakpoints whose lines still have code.
TEST_F(Debugging, ASingleScanAfterANewBuildRunsTheNewProgram) {
    build("PROGRAM A\nVAR\n    a : DINT;\nEND_VAR\na := a + 1;\nEND_PROGRAM\n");
    ASSERT_TRUE(page->call("plc_step").ok);
    ASSERT_TRUE(page->call("set_breakpoint", json(R"({"line":5})")).ok);
    ASSERT_TRUE(page->call("continue_execution").ok);  // paused at line 5
    build("PROGRAM M\nVAR\n    m : DINT;\nEND_VAR\nm := m + 10;\nm := m + 1;\nEND_PROGRAM\n");
    auto scan = page->call("plc_step");
    ASSERT_TRUE(scan.ok) << scan.error();
    EXPECT_EQ(value_of(rows(), "m"), 0) << "paused at line 5 of the new program";
    EXPECT_EQ(watched(rows(), "a"), nullptr);
    EXPECT_EQ(page->call("get_breakpoints").value, json("[5]"));
    auto rest = page->call("continue_execution");
    EXPECT_EQ(value_of(rows(), "m"), 11);
}
