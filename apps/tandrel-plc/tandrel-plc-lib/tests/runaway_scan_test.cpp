// A program that never ends its scan: stop, a new run, the reads and the end of the program
// must not wait for it. The bounds of the run settings.

#include "backend_fixture.hpp"
#include "served_program.hpp"

#include <json_io/parse.hpp>
#include <json_io/write.hpp>

#include <csignal>
#include <thread>

using tandrel_test::BackendTest;
using tandrel_test::json;
using tandrel_test::PageClient;
using tandrel_test::ServedProgram;
using namespace std::chrono_literals;

namespace {

constexpr const char* endless = R"(PROGRAM Main
VAR
  n : DINT;
END_VAR
WHILE TRUE DO
  n := n + 1;
END_WHILE;
END_PROGRAM
)";

constexpr auto answer_within = 2s;  // generous: each of these answers in milliseconds
constexpr std::uint64_t a_day_ms = 86'400'000;

json_io::Value config(std::uint64_t cycle_ms, std::uint64_t watchdog_ms) {
    return json(fmt::format(R"({{"config":{{"scan_cycle_ms":{},"max_cycle_ms":{}}}}})", cycle_ms,
                            watchdog_ms));
}

void build_endless(PageClient& page) {
    json_io::Value args = json_io::Value::object();
    args.insert("source", endless);
    args.insert("fileName", "main.st");
    auto reply = page.call("compile_source", args);
    ASSERT_TRUE(reply.ok && reply.value.find("success")->as_bool())
        << json_io::write_compact(reply.value);
}

// Runs the endless program with a watchdog of a day and waits until its scan is under way.
void start_endless_run(PageClient& page) {
    build_endless(page);
    auto run = page.call("plc_run", config(1, a_day_ms));
    ASSERT_TRUE(run.ok) << run.error();
    std::this_thread::sleep_for(200ms);
}

}  // namespace

class RunawayScan : public BackendTest {};

TEST_F(RunawayScan, ReadsAnswerAndStopEndsTheScan) {
    ASSERT_NO_FATAL_FAILURE(start_endless_run(*page));
    for (const char* read :
         {"get_runtime_state", "get_watched_variables", "get_breakpoints", "get_current_pc_line"}) {
        auto reply = page->call(read, json_io::Value::object(), answer_within);
        EXPECT_TRUE(reply.ok) << read << ": " << reply.error();
    }
    page->take_events();
    auto stop = page->call("plc_stop", json_io::Value::object(), answer_within);
    ASSERT_TRUE(stop.ok) << stop.error();
    tandrel_test::EventsSince events(*page, stop);
    auto stopped = events.next();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped->name, "runtime-state");
    EXPECT_EQ(*stopped->payload.find("state"), json_io::Value("stopped"));
    // The runtime stays usable: a breakpoint can be set without waiting for anything.
    EXPECT_TRUE(page->call("set_breakpoint", json(R"({"line":5})"), answer_within).ok);
    EXPECT_EQ(page->call("get_breakpoints", json_io::Value::object(), answer_within).value,
              json("[5]"));
}

TEST_F(RunawayScan, NewRunReplacesTheRunawayScan) {
    ASSERT_NO_FATAL_FAILURE(start_endless_run(*page));
    EXPECT_TRUE(page->call("plc_run", config(1, a_day_ms), answer_within).ok);
    EXPECT_TRUE(page->call("plc_stop", json_io::Value::object(), answer_within).ok);
}

// A continue that never reaches a breakpoint, and a stop sent behind it on the same page.
TEST_F(RunawayScan, StopEndsAContinueItIsQueuedBehind) {
    ASSERT_NO_FATAL_FAILURE(start_endless_run(*page));
    ASSERT_TRUE(page->call("plc_stop", json_io::Value::object(), answer_within).ok);
    auto go_on = page->send("continue_execution");
    auto stop = page->send("plc_stop");
    auto continued = page->wait(go_on, answer_within);
    ASSERT_FALSE(continued.ok);
    EXPECT_EQ(continued.error(), "Execution interrupted");
    EXPECT_TRUE(page->wait(stop, answer_within).ok);
}

// The program ends by itself, with status 0, whatever it was doing. It does so in well under a
// second, but under the sanitizers its orderly end (the scan stopped, the threads joined, the
// leak check) takes about 0.3 s of a free core, and on a loaded machine that and the 0.8 s
// fallback exit stretch past a second: the bound only keeps a hang from waiting forever.
TEST(RunawayScanProgram, EndsOnSigtermOrExit) {
    for (const char* how : {"SIGTERM", "plugin:process|exit"}) {
        auto program = ServedProgram::start();
        ASSERT_TRUE(program.has_value()) << program.error();
        auto page = PageClient::connect(program->port(), program->token());
        ASSERT_TRUE(page.has_value()) << page.error();
        ASSERT_NO_FATAL_FAILURE(start_endless_run(**page));
        // A second command stuck behind the scan as well.
        (*page)->send("continue_execution");
        if (std::string_view(how) == "SIGTERM") {
            kill(program->pid(), SIGTERM);
        } else {
            (*page)->send(how, json(R"({"code":0})"));
        }
        auto status = program->wait_exit(60s);
        ASSERT_TRUE(status.has_value()) << how << ": the program still runs after a minute";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << how << ": " << *status;
    }
}

TEST_F(BackendTest, RunSettingsAreBoundedWithAClearError) {
    struct Case {
        std::uint64_t cycle_ms;
        std::uint64_t watchdog_ms;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {0, 100, "The cycle time must be at least 1 ms"},
        {9223372036854775, 100, "The cycle time must be at most 86400000 ms (one day)"},
        {a_day_ms + 1, 100, "The cycle time must be at most 86400000 ms (one day)"},
        {10, UINT64_MAX, "The watchdog time must be at most 86400000 ms (one day)"},
        {10, 4294967295, "The watchdog time must be at most 86400000 ms (one day)"},
        {a_day_ms, a_day_ms, ""},
    };
    build_endless(*page);
    for (const Case& c : cases) {
        auto reply = page->call("plc_run", config(c.cycle_ms, c.watchdog_ms), answer_within);
        if (*c.error == '\0') {
            EXPECT_TRUE(reply.ok) << c.cycle_ms << "/" << c.watchdog_ms << ": " << reply.error();
        } else {
            ASSERT_FALSE(reply.ok) << c.cycle_ms << "/" << c.watchdog_ms;
            EXPECT_EQ(reply.error(), c.error);
        }
    }
    EXPECT_TRUE(page->call("plc_stop", json_io::Value::object(), answer_within).ok);
}
