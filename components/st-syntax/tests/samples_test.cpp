// Every built-in sample program and every text the diagram translations produce for the
// built-in examples parses; their analysis finds only the names the diagrams leave undeclared.

#include "ast_text.hpp"

#include <gtest/gtest.h>
#include <st_syntax/analysis.hpp>
#include <st_syntax/parser.hpp>

namespace st_syntax {
namespace {

struct Sample {
    std::string file;
    std::string unit_name;
    // One entry per finding, so a name reported twice is listed twice, as Level is for
    // sfc-batch-process.
    std::vector<std::string> undeclared;  // names the analysis reports, in order

    // GoogleTest finds this by argument-dependent lookup and shows the file name for a row;
    // without it a failing row would print as raw bytes.
    friend void PrintTo(const Sample& s, std::ostream* os) { *os << s.file; }
};

class Samples : public ::testing::TestWithParam<Sample> {};

TEST_P(Samples, ParseAndAnalyse) {
    std::string text = testing::read_fixture(GetParam().file);
    auto unit = parse_unit(text);
    // ASSERT leaves the test here, since the lines below dereference unit.
    ASSERT_TRUE(unit) << unit.error().display();
    EXPECT_EQ(unit->name, GetParam().unit_name);
    EXPECT_EQ(unit->kind, UnitKind::Program);
    EXPECT_FALSE(unit->body.empty());
    std::vector<std::string> undeclared;
    for (const Diagnostic& d : analyze(*unit)) {
        EXPECT_EQ(d.severity, Severity::Error) << d.message;
        // Spans are half-open byte offsets into text, so cutting the text there checks a finding's
        // position and its name together.
        undeclared.push_back(text.substr(d.span.start, d.span.end - d.span.start));
    }
    // Order and number count too, and an empty list means the analysis must report nothing.
    EXPECT_EQ(undeclared, GetParam().undeclared);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, Samples,
    ::testing::Values(Sample{"samples/counter.st", "Counter", {}},
                      Sample{"samples/traffic-light.st", "TrafficLight", {}},
                      Sample{"samples/motor-control.st", "MotorControl", {}},
                      Sample{"samples/tank-level.st", "TankLevel", {}},
                      Sample{"samples/ton-timer.st", "TimerExample", {}},
                      Sample{"samples/counter-fb.st", "CounterExample", {}},
                      Sample{"samples/esp32-blink.st", "ESP32_Blink", {}},
                      Sample{"samples/esp32-relay-chase.st", "ESP32_RelayChase", {}}));

INSTANTIATE_TEST_SUITE_P(
    Diagrams, Samples,
    ::testing::Values(
        Sample{"translated/fbd-motor-start-stop.st", "MotorStartStop", {}},
        Sample{"translated/fbd-timer-delay.st", "TimerDelay", {}},
        Sample{"translated/fbd-counter.st", "Counter", {}},
        Sample{"translated/fbd-threshold-alarm.st", "ThresholdAlarm", {}},
        Sample{"translated/fbd-edge-detect.st", "EdgeDetect", {}},
        Sample{"translated/sfc-traffic-light.st", "TrafficLight", {}},
        Sample{"translated/sfc-motor-control.st",
               "MotorControl",
               {"StartButton", "MotorReady", "StopButton", "MotorStopped"}},
        Sample{"translated/sfc-batch-process.st", "BatchProcess", {"Level", "Temp", "Level"}},
        Sample{"translated/sfc-conveyor-branch.st",
               "ConveyorBranch",
               {"StartButton", "JamSensor", "JamSensor", "ResetButton"}},
        Sample{"translated/ld-motor-start-stop.st", "MotorStartStop", {}},
        Sample{"translated/ld-timer-delay.st", "TimerDelay", {}},
        Sample{"translated/ld-counter.st", "Counter", {}},
        Sample{"translated/ld-alarm-latch.st", "AlarmLatch", {}}));

TEST(Samples, TimerCallKeepsItsArgumentsAndTimeText) {
    auto unit = parse_unit(testing::read_fixture("samples/ton-timer.st"));
    ASSERT_TRUE(unit);
    // The duration is compared as literal text, T#500MS, not as a converted number.
    EXPECT_EQ(testing::to_text(unit->body[0]), "(call startup_delay IN:=start PT:=T#500MS)");
    EXPECT_EQ(testing::to_text(unit->body[1]), "(:= motor (. startup_delay Q))");
}

TEST(Samples, ALargeProgramParses) {
    // About ten thousand lines: the relay-chase body repeated.
    std::string text = testing::read_fixture("samples/esp32-relay-chase.st");
    // The 8 is the length of END_VAR plus its line feed, so the body starts on the line after the
    // first such END_VAR; the fixture therefore needs plain line feeds.
    auto body_start = text.find("END_VAR\n") + 8;
    auto body_end = text.rfind("END_PROGRAM");
    std::string body = text.substr(body_start, body_end - body_start);
    // The head with its declarations is taken once and the loop adds whole bodies, so no statement
    // is cut and the line count may end somewhat above 10000.
    std::string large = text.substr(0, body_start);
    while (std::count(large.begin(), large.end(), '\n') < 10000) large += body;
    large += "END_PROGRAM";
    auto unit = parse_unit(large);
    ASSERT_TRUE(unit) << unit.error().display();
    // The bound counts entries of body, not lines, and catches a parse that succeeds but stops
    // early.
    EXPECT_GT(unit->body.size(), 4000u);
    // Repeated statements declare nothing new, so the findings stay as for the single sample:
    // none.
    EXPECT_TRUE(analyze(*unit).empty());
}

}  // namespace
}  // namespace st_syntax
