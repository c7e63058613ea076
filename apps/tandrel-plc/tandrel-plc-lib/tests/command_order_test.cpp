// Commands of one page that act on the same thing take effect in the order they were sent;
// the others do not wait for each other.

#include "tandrel_plc_lib/command_order.hpp"

#include "backend_fixture.hpp"

#include <json_io/parse.hpp>
#include <test_support/temp_dir.hpp>
#include <zq_plc_types/module.hpp>

using tandrel_test::BackendTest;
using tandrel_test::json;
using test_support::read_bytes;
using test_support::TempDir;
using namespace std::chrono_literals;

namespace {

json_io::Value save_args(const std::string& path, std::string content) {
    json_io::Value args = json_io::Value::object();
    args.insert("path", path);
    args.insert("content", std::move(content));
    return args;
}

// n := n + 1, then a jump back to the start: a scan that never ends.
zq_plc_types::CompiledModule endless_program() {
    using zq_plc_types::Opcode;
    // The jump stands at index 4 and its operand is -4, which leads back to index 0, so the Halt
    // at index 5 is never reached. Tests use this to keep the runtime busy for as long as they
    // need.
    zq_plc_types::CompiledModule m;
    m.name = "Endless";
    m.variable_slots = {{"n", zq_plc_types::PlcValue::dint(0)}};
    m.instructions = {{Opcode::LoadVar, 0},  {Opcode::PushDint, 1}, {Opcode::Add, std::nullopt},
                      {Opcode::StoreVar, 0}, {Opcode::Jump, -4},    {Opcode::Halt, std::nullopt}};
    m.pou_table = {{"Endless", 0}};
    m.line_map = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 3}};
    return m;
}

}  // namespace

// Two commands whose lists share an entry concern the same thing and must keep their order. An
// empty list means that the command waits for nothing.
TEST(CommandResources, FilesByTheirNormalPathAndFixedThingsByCommand) {
    using tandrel_plc_lib::command_resources;
    // Both paths come down to /tmp/a.st, so a save and an open of one file are recognised as such
    // however the path is written.
    EXPECT_EQ(command_resources("save_file", json(R"({"path":"/tmp/x/../a.st"})")),
              command_resources("open_file", json(R"({"path":"/tmp/./a.st"})")));
    EXPECT_NE(command_resources("save_file", json(R"({"path":"/tmp/a.st"})")),
              command_resources("save_file", json(R"({"path":"/tmp/b.st"})")));
    // A path that is not a string names no file, so it yields no resource and no failure here.
    EXPECT_TRUE(command_resources("save_file", json(R"({"path":7})")).empty());
    EXPECT_EQ(command_resources("plc_stop", json("{}")), std::vector<std::string>{"runtime"});
    EXPECT_TRUE(command_resources("get_sample_templates", json("{}")).empty());
    EXPECT_TRUE(command_resources("plugin:process|restart", json("{}")).empty());
}

TEST_F(BackendTest, SavesOfOneFileLandInTheOrderSent) {
    TempDir dir;
    const std::string path = dir / "main.st";
    // Large enough that the first save is still being written when the second arrives.
    const std::string first(4u << 20, 'a');
    // Both saves are sent before either reply is awaited. The text differs in each trial, so what
    // an earlier trial left in the file cannot pass for this one's result.
    for (int trial = 0; trial < 50; ++trial) {
        auto a = page->send("save_file", save_args(path, first));
        auto b = page->send("save_file", save_args(path, "B" + std::to_string(trial)));
        ASSERT_TRUE(page->wait(a).ok);
        ASSERT_TRUE(page->wait(b).ok);
        ASSERT_EQ(read_bytes(path), "B" + std::to_string(trial)) << "trial " << trial;
    }
}

TEST_F(BackendTest, RunThenStopLeavesThePlcStopped) {
    backend->state().compiler->lock()->module = endless_program();
    // The stop is sent without waiting for the run's reply. If it overtook the run it would find
    // nothing to stop, and the PLC would be left running.
    for (int trial = 0; trial < 50; ++trial) {
        auto run =
            page->send("plc_run", json(R"({"config":{"scan_cycle_ms":1,"max_cycle_ms":1000}})"));
        auto stop = page->send("plc_stop");
        ASSERT_TRUE(page->wait(run, 2s).ok) << "trial " << trial;
        ASSERT_TRUE(page->wait(stop, 2s).ok) << "trial " << trial;
        ASSERT_FALSE(backend->state().runtime.running->load()) << "trial " << trial;
    }
}

// A continue that never ends keeps the runtime busy; commands on other things still answer.
TEST_F(BackendTest, UnrelatedCommandsDoNotWaitForABusyRuntime) {
    TempDir dir;
    backend->state().compiler->lock()->module = endless_program();
    // The cycle limit of 60000 ms lies far beyond the 2 second waits below, so it cannot be what
    // ends the scan.
    ASSERT_TRUE(
        page->call("plc_run", json(R"({"config":{"scan_cycle_ms":10,"max_cycle_ms":60000}})")).ok);
    ASSERT_TRUE(page->call("plc_stop").ok);
    // Sent without waiting, because its reply does not come while the scan goes on.
    auto go_on = page->send("continue_execution");
    EXPECT_TRUE(page->call("get_target_kind", json_io::Value::object(), 2s).ok);
    EXPECT_TRUE(page->call("save_file", save_args(dir / "x.st", "x"), 2s).ok);
    EXPECT_TRUE(page->call("get_io_status", json_io::Value::object(), 2s).ok);
    EXPECT_TRUE(page->call("plc_stop", json_io::Value::object(), 2s).ok);
    // The stop above is what ends the scan, so the continue now answers, and it does so with a
    // failure.
    EXPECT_FALSE(page->wait(go_on, 2s).ok);
}
