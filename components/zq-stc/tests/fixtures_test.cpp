// The built-in sample programs and the Structured Text that the built-in diagrams translate to
// compile without a diagnostic.

#include "test_support.hpp"

namespace zq_stc::testing {
namespace {

// Compiles sample programs and checks the shape of the module that comes out. Both suites below
// feed one parameterized test, where a fixture gives the source file, the unit name and the two
// variable counts to expect. The last test hands the eight samples to compile_project together and
// checks the totals of the linked module.
struct Fixture {
    std::string file;
    std::string unit_name;
    std::size_t declared;  // variable_count
    // Can exceed the declared count: ton-timer.st declares 3 variables and takes 4 slots.
    std::size_t slots;

    friend void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }
};

class Fixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(Fixtures, CompileCleanly) {
    const Fixture& f = GetParam();
    CompileOutput out = compile(read_fixture(f.file));
    // The message is built only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(out.diagnostics.empty()) << out.diagnostics.front().message;
    EXPECT_TRUE(out.success);
    EXPECT_EQ(out.pou_count, 1u);
    EXPECT_EQ(out.variable_count, f.declared);
    // Ends the test here on a null module, because the checks below dereference it.
    ASSERT_TRUE(out.module);
    EXPECT_EQ(out.module->name, f.unit_name);
    EXPECT_EQ(out.module->variable_slots.size(), f.slots);
    EXPECT_EQ(out.module->instructions.back().opcode, Opcode::Halt);
    // The line map holds one entry per instruction, so both must grow together.
    EXPECT_EQ(out.module->line_map.size(), out.module->instructions.size());
}

INSTANTIATE_TEST_SUITE_P(
    Samples, Fixtures,
    ::testing::Values(Fixture{"samples/counter.st", "Counter", 5, 5},
                      Fixture{"samples/traffic-light.st", "TrafficLight", 5, 5},
                      Fixture{"samples/motor-control.st", "MotorControl", 12, 12},
                      Fixture{"samples/tank-level.st", "TankLevel", 14, 14},
                      Fixture{"samples/ton-timer.st", "TimerExample", 3, 4},
                      Fixture{"samples/counter-fb.st", "CounterExample", 4, 5},
                      Fixture{"samples/esp32-blink.st", "ESP32_Blink", 2, 3},
                      Fixture{"samples/esp32-relay-chase.st", "ESP32_RelayChase", 12, 14}));

// MotorStartStop comes from two diagrams with different counts (5 and 3), so the file, not the
// unit name, tells the cases apart.
INSTANTIATE_TEST_SUITE_P(
    TranslatedDiagrams, Fixtures,
    ::testing::Values(Fixture{"translated/fbd-timer-delay.st", "TimerDelay", 3, 4},
                      Fixture{"translated/fbd-motor-start-stop.st", "MotorStartStop", 5, 5},
                      Fixture{"translated/ld-motor-start-stop.st", "MotorStartStop", 3, 3},
                      Fixture{"translated/ld-timer-delay.st", "TimerDelay", 3, 4},
                      Fixture{"translated/ld-counter.st", "Counter", 3, 4},
                      Fixture{"translated/ld-alarm-latch.st", "AlarmLatch", 6, 6}));

TEST(Fixtures, AllSamplesLinkAsOneProject) {
    std::vector<NamedSource> files;
    // The order matters: the linked module is expected to carry the unit name of the first file.
    for (const char* name : {"counter", "traffic-light", "motor-control", "tank-level", "ton-timer",
                             "counter-fb", "esp32-blink", "esp32-relay-chase"}) {
        files.push_back(
            {std::string(name) + ".st", read_fixture(std::string("samples/") + name + ".st")});
    }
    CompileOutput out = compile_project(files);
    EXPECT_TRUE(out.diagnostics.empty());
    ASSERT_TRUE(out.success);
    EXPECT_EQ(out.pou_count, 8u);
    // These are the slot counts of the single samples, 62 together, not their declared counts:
    // ton-timer adds 4 here, not 3.
    EXPECT_EQ(out.variable_count, 5u + 5 + 12 + 14 + 4 + 5 + 3 + 14);
    EXPECT_EQ(out.module->name, "Counter");
    EXPECT_EQ(out.module->pou_table.size(), 8u);
}

}  // namespace
}  // namespace zq_stc::testing
