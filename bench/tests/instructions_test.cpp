// The instruction counts come from callgrind's dump files: each dump that a counted run leaves
// gives one benchmark's instructions per scan, and the other files callgrind writes give none.

#include "instructions.hpp"

#include "benchmark_names.hpp"
#include "code_share.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

namespace tandrel_bench {
namespace {

// The head and tail of a dump as callgrind 3.19 writes it for CALLGRIND_DUMP_STATS_AT.
std::string dump(std::string_view trigger, std::string_view totals) {
    return fmt::format(
        "# callgrind format\nversion: 1\ncreator: callgrind-3.19.0\npid: 7067\n"
        "cmd:  ./build/bench/tandrel_bench --count-instructions\npart: 25\n\n\n"
        "desc: I1 cache: \ndesc: D1 cache: \ndesc: LL cache: \n\n"
        "desc: Timerange: Basic block 245718249 - 321014229\ndesc: Trigger: {}\n\n"
        "positions: line\nevents: Ir\nsummary: {}\n\n\nfl=(1)\nfn=(1) main\n0 12\n\n"
        "totals: {}\n",
        trigger, totals, totals);
}

TEST(InstructionDumps, GiveTheCountOfTheirBenchmarkOnly) {
    const std::string name = scan_benchmark_name("pid_loop", name_of(Engine::stack_code));
    auto counted = parse_dump(dump("Client Request: " + name, "46778680"));
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->name, "scan/pid_loop/stack");
    EXPECT_EQ(counted->instructions, 46778680);

    EXPECT_FALSE(parse_dump(dump("Program termination", "12")));
    EXPECT_FALSE(parse_dump(dump("Client Request: " + name, "")));
    EXPECT_FALSE(parse_dump("not a dump at all"));
}

TEST(InstructionDumps, AreReadPerScanFromTheirFolder) {
    const auto dir = std::filesystem::path(testing::TempDir()) / "instruction-dumps";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "callgrind.out.1") << dump("Client Request: scan/timers/lua", "2000");
    std::ofstream(dir / "callgrind.out.2") << dump("Client Request: scan/timers/c++", "400");
    std::ofstream(dir / "callgrind.out") << dump("Program termination", "12");
    std::ofstream(dir / "log") << "==7067== Collected : 2412\n";

    const auto counts = read_instruction_counts(dir);
    EXPECT_EQ(counts, (std::map<std::string, InstructionCount>{
                          {"scan/timers/lua", {2000.0 / counted_scans, std::nullopt}},
                          {"scan/timers/c++", {400.0 / counted_scans, std::nullopt}}}));
    std::filesystem::remove_all(dir);
}

// Calls as callgrind lists them: the caller's block, the callee, its count, then the call's
// cost with everything below it. The register run hands the scan over to the stack run twice
// (once directly, once through the hand-over), and the scan starts once on the stack code.
constexpr std::string_view calls = R"(fn=(1) zq_plc_runtime::PlcRuntime::execute_cycle()
10 50
cfn=(2) zq_plc_runtime::vm::Vm::run_registers_from(unsigned long, unsigned int)
calls=1 0
12 1000
cfn=(3) zq_plc_runtime::RunResult zq_plc_runtime::vm::Vm::run<false>(unsigned long, bool)
calls=1 0
13 100
fn=(2)
20 600
cfn=(3)
calls=1 0
+2 150
cfn=(4) zq_plc_runtime::vm::Vm::go_on_in_stack_code(unsigned long, unsigned int)
calls=1 0
*30 250
cfn=(5) zq_plc_runtime::text::concat()
calls=4 0
21 40
fn=(4)
30 10
cfn=(3)
calls=1 0
31 240
fn=(3)
40 490
cfn=(3)
calls=2 0
41 60
)";

TEST(InstructionDumps, TellTheShareOfTheRegisterCode) {
    // 1000 in the register run, of which 150 + 240 in the stack run; 100 more in the stack run.
    auto share = register_share(calls);
    ASSERT_TRUE(share);
    EXPECT_DOUBLE_EQ(*share, (1000.0 - 390.0) / (1000.0 - 390.0 + 490.0));
    EXPECT_FALSE(register_share("fn=(1) main\n10 50\n"));

    auto counted = parse_dump(dump("Client Request: scan/timers/register", "1050") + calls.data());
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->register_share, share);
}

}  // namespace
}  // namespace tandrel_bench
