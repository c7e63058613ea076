// The built-in sample programs, compiled and run for a few scans: the values the watch list
// shows are the ones a reader of each program expects.

#include "run_support.hpp"

namespace zq_stc::testing {
namespace {

using namespace std::chrono_literals;
using zq_plc_types::PlcValue;

// Runs the sample programs on a runtime whose clock stands still unless a test moves it. A test
// compiles one sample, forces inputs by name, advances the clock where timers matter, scans and
// then reads the watch list. Order counts: a forced value or a clock step shows its effect only
// after the next scan, and a forced input stays forced until it is released.
TEST(Samples, CounterCountsUpThenTurns) {
    Plc plc(read_fixture("samples/counter.st"));
    plc.scan(3);
    EXPECT_EQ(plc.watch("cycles"), "3");
    EXPECT_EQ(plc.watch("counter"), "3");
    EXPECT_EQ(plc.watch("done"), "FALSE");
    // Scan 100 brings the counter to 100 and turns the direction within that same scan, so the two
    // scans after it count down to 98.
    plc.scan(97);
    EXPECT_EQ(plc.watch("counter"), "100");
    EXPECT_EQ(plc.watch("direction"), "-1");
    EXPECT_EQ(plc.watch("done"), "TRUE");
    plc.scan(2);
    EXPECT_EQ(plc.watch("counter"), "98");
    EXPECT_EQ(plc.watch("cycles"), "102");
}

TEST(Samples, TrafficLightStepsThroughItsStates) {
    Plc plc(read_fixture("samples/traffic-light.st"));
    plc.scan();
    EXPECT_EQ(plc.watch("timer"), "1");
    EXPECT_EQ(plc.watch("red"), "TRUE");
    EXPECT_EQ(plc.watch("green"), "FALSE");
    plc.scan(100);  // timer passes 100 in scan 101
    EXPECT_EQ(plc.watch("state"), "1");
    EXPECT_EQ(plc.watch("timer"), "0");
    // The lamps are read one scan after the state has changed.
    plc.scan();
    EXPECT_EQ(plc.watch("yellow"), "TRUE");
    EXPECT_EQ(plc.watch("red"), "TRUE");
    plc.scan(31);  // timer passes 30
    plc.scan();
    EXPECT_EQ(plc.watch("state"), "2");
    EXPECT_EQ(plc.watch("green"), "TRUE");
    EXPECT_EQ(plc.watch("red"), "FALSE");
}

TEST(Samples, MotorControlRampsUpAndDown) {
    Plc plc(read_fixture("samples/motor-control.st"));
    plc.scan(2);
    // run_time counts scans even while the motor stands still.
    EXPECT_EQ(plc.watch("run_time"), "2");
    EXPECT_EQ(plc.watch("motor_running"), "FALSE");
    plc.force("start_btn", PlcValue::boolean(true));
    plc.scan(3);
    EXPECT_EQ(plc.watch("motor_running"), "TRUE");
    EXPECT_EQ(plc.watch("speed"), "30");
    // Start is released first, so the stop button acts alone.
    plc.unforce("start_btn");
    plc.force("stop_btn", PlcValue::boolean(true));
    plc.scan();
    EXPECT_EQ(plc.watch("motor_running"), "FALSE");
    // Speed drops from 30 to 5 in one scan; the next one ends at 0, not below it.
    EXPECT_EQ(plc.watch("speed"), "5");
    plc.scan();
    EXPECT_EQ(plc.watch("speed"), "0");
    plc.unforce("stop_btn");
    plc.force("emergency_stop", PlcValue::boolean(true));
    plc.scan();
    EXPECT_EQ(plc.watch("fault"), "TRUE");
    EXPECT_EQ(plc.watch("fault_code"), "2");
}

TEST(Samples, TankLevelFillsAndHeats) {
    Plc plc(read_fixture("samples/tank-level.st"));
    plc.scan();
    EXPECT_EQ(plc.watch("inlet_valve"), "TRUE");
    EXPECT_EQ(plc.watch("heater"), "TRUE");
    EXPECT_EQ(plc.watch("level"), "26.00");
    EXPECT_EQ(plc.watch("temperature"), "20.25");
    // Nine more scans add 1.00 to the level and 0.25 to the temperature per scan: 26 + 9 = 35 and
    // 20.25 + 2.25 = 22.50.
    plc.scan(9);
    EXPECT_EQ(plc.watch("level"), "35.00");
    EXPECT_EQ(plc.watch("temperature"), "22.50");
    EXPECT_EQ(plc.watch("low_level_alarm"), "FALSE");
    plc.scan(40);  // level passes 53 and the outlet opens
    EXPECT_EQ(plc.watch("outlet_valve"), "TRUE");
    EXPECT_EQ(plc.watch("inlet_valve"), "FALSE");
}

TEST(Samples, TimerDelaysTheMotor) {
    Plc plc(read_fixture("samples/ton-timer.st"));
    plc.scan();
    EXPECT_EQ(plc.watch("motor"), "FALSE");
    plc.force("start", PlcValue::boolean(true));
    // Starts the timer at the current clock time, so the 400 ms that follow count in full.
    plc.scan();
    plc.advance(400ms);
    plc.scan();
    EXPECT_EQ(plc.watch("motor"), "FALSE");
    EXPECT_EQ(plc.watch("startup_delay.ET"), "400ms");
    plc.advance(200ms);
    plc.scan();
    EXPECT_EQ(plc.watch("motor"), "TRUE");
    EXPECT_EQ(plc.watch("startup_delay.Q"), "TRUE");
    EXPECT_EQ(plc.watch("startup_delay.ET"), "600ms");
}

TEST(Samples, CounterBlockCountsPartsToTheBatch) {
    Plc plc(read_fixture("samples/counter-fb.st"));
    for (int part = 0; part < 9; ++part) {
        plc.force("sensor_pulse", PlcValue::boolean(true));
        plc.scan();
        // The block counts rising edges, so the input has to be seen low for a scan before the
        // next pulse can count.
        plc.unforce("sensor_pulse");
        plc.scan();
    }
    EXPECT_EQ(plc.watch("part_count.CV"), "9");
    EXPECT_EQ(plc.watch("batch_done"), "FALSE");
    plc.force("sensor_pulse", PlcValue::boolean(true));
    plc.scan(3);  // held high: one count only
    EXPECT_EQ(plc.watch("part_count.CV"), "10");
    EXPECT_EQ(plc.watch("batch_done"), "TRUE");
    // The pulse is still forced high here, and the reset clears the count all the same.
    plc.force("reset", PlcValue::boolean(true));
    plc.scan();
    EXPECT_EQ(plc.watch("part_count.CV"), "0");
    EXPECT_EQ(plc.watch("batch_done"), "FALSE");
}

TEST(Samples, BlinkTogglesEveryHalfSecond) {
    Plc plc(read_fixture("samples/esp32-blink.st"));
    plc.scan();
    EXPECT_EQ(plc.watch("relay0"), "FALSE");
    plc.advance(500ms);
    plc.scan();
    EXPECT_EQ(plc.watch("relay0"), "TRUE");
    // This scan matters for the timing: the new interval starts here, so 499 ms later the relay
    // still holds, and 1 ms more completes the 500.
    plc.scan();  // the timer restarted
    EXPECT_EQ(plc.watch("relay0"), "TRUE");
    plc.advance(499ms);
    plc.scan();
    EXPECT_EQ(plc.watch("relay0"), "TRUE");
    plc.advance(1ms);
    plc.scan();
    EXPECT_EQ(plc.watch("relay0"), "FALSE");
}

TEST(Samples, RelayChaseMovesOnEveryTwoSeconds) {
    Plc plc(read_fixture("samples/esp32-relay-chase.st"));
    plc.scan();
    EXPECT_EQ(plc.watch("relay0"), "TRUE");
    EXPECT_EQ(plc.watch("red"), "255");
    EXPECT_EQ(plc.watch("_case_sel"), "0");
    plc.advance(2000ms);
    plc.scan();
    EXPECT_EQ(plc.watch("phase"), "1");
    EXPECT_EQ(plc.watch("relay0"), "FALSE");
    EXPECT_EQ(plc.watch("relay1"), "TRUE");
    EXPECT_EQ(plc.watch("red"), "0");
    EXPECT_EQ(plc.watch("green"), "255");
    // Five more steps from phase 1 would reach 6, but the phase wraps to 0, so the chase has six
    // phases, 0 to 5.
    for (int step = 2; step <= 6; ++step) {
        // Without this scan before the clock moves, the timer would not have started again and the
        // 2000 ms would not count.
        plc.scan();  // the timer restarts
        plc.advance(2000ms);
        plc.scan();
    }
    EXPECT_EQ(plc.watch("phase"), "0");
    EXPECT_EQ(plc.watch("buzzer"), "TRUE");
    EXPECT_EQ(plc.watch("relay0"), "TRUE");
}

}  // namespace
}  // namespace zq_stc::testing
