// The built-in example programs that the examples dialog offers and opens as new sources.
// Variable names of the ESP32 samples (relay0..relay5, buzzer, red, green, blue) are the ones
// the page's automatic pin mapping knows.

#include "tandrel_plc_lib/commands/files.hpp"

namespace tandrel_plc_lib::commands::files {

// Builds a new list on each call, filled by position: id, name, description, category, source. The
// raw strings end at the first )st" so a program text must not contain that sequence. Several
// samples count scans, not time, so their pace follows the configured cycle time. In the traffic
// light, timer > 100 first holds on scan 101, so a full round takes 101 + 31 + 101 + 41 = 274
// scans, or 2.74 s at 10 ms. The motor ramps up in 1000 / 10 = 100 scans and down in 1000 / 25 =
// 40. The samples with TON use real durations instead.
std::vector<SampleTemplate> sample_templates() {
    return {
        {"counter", "Counter", "Bidirectional counter with direction switching", "Basic",
         R"st(PROGRAM Counter
VAR
    counter : INT := 0;
    max_count : INT := 100;
    done : BOOL := FALSE;
    cycles : DINT := 0;
    direction : INT := 1;
END_VAR
    cycles := cycles + 1;
    counter := counter + direction;
    IF counter >= max_count THEN
        direction := -1;
        done := TRUE;
    ELSIF counter <= 0 THEN
        direction := 1;
        done := FALSE;
    END_IF;
END_PROGRAM)st"},
        {"traffic-light", "Traffic Light",
         "4-state traffic light controller with timed transitions", "Basic",
         R"st(PROGRAM TrafficLight
VAR
    state : INT := 0;
    timer : INT := 0;
    red : BOOL := TRUE;
    yellow : BOOL := FALSE;
    green : BOOL := FALSE;
END_VAR
    timer := timer + 1;

    IF state = 0 THEN
        red := TRUE; yellow := FALSE; green := FALSE;
        IF timer > 100 THEN state := 1; timer := 0; END_IF;
    ELSIF state = 1 THEN
        red := TRUE; yellow := TRUE; green := FALSE;
        IF timer > 30 THEN state := 2; timer := 0; END_IF;
    ELSIF state = 2 THEN
        red := FALSE; yellow := FALSE; green := TRUE;
        IF timer > 100 THEN state := 3; timer := 0; END_IF;
    ELSIF state = 3 THEN
        red := FALSE; yellow := TRUE; green := FALSE;
        IF timer > 40 THEN state := 0; timer := 0; END_IF;
    END_IF;
END_PROGRAM)st"},
        {"motor-control", "Motor Control",
         "Motor with start/stop, emergency, overload and speed ramping", "Industrial",
         R"st(PROGRAM MotorControl
VAR
    start_btn : BOOL := FALSE;
    stop_btn : BOOL := FALSE;
    emergency_stop : BOOL := FALSE;
    overload_trip : BOOL := FALSE;
    motor_running : BOOL := FALSE;
    fault : BOOL := FALSE;
    speed : INT := 0;
    fault_code : INT := 0;
    target_speed : INT := 1000;
    ramp_rate : INT := 10;
    decel_rate : INT := 25;
    run_time : DINT := 0;
END_VAR
    run_time := run_time + 1;
    IF overload_trip THEN fault := TRUE; fault_code := 1; motor_running := FALSE; END_IF;
    IF emergency_stop THEN fault := TRUE; fault_code := 2; motor_running := FALSE; END_IF;
    IF start_btn AND (NOT stop_btn) AND (NOT fault) THEN
        motor_running := TRUE;
    END_IF;
    IF stop_btn THEN motor_running := FALSE; END_IF;
    IF stop_btn AND fault THEN
        fault := FALSE; fault_code := 0;
    END_IF;
    IF motor_running AND speed < target_speed THEN
        speed := speed + ramp_rate;
        IF speed > target_speed THEN speed := target_speed; END_IF;
    ELSIF (NOT motor_running) AND speed > 0 THEN
        speed := speed - decel_rate;
        IF speed < 0 THEN speed := 0; END_IF;
    END_IF;
END_PROGRAM)st"},
        {"tank-level", "Tank Level", "PID-like tank level and temperature control with alarms",
         "Process",
         R"st(PROGRAM TankLevel
VAR
    level : REAL := 25.0;
    temperature : REAL := 20.0;
    level_setpoint : REAL := 50.0;
    temp_setpoint : REAL := 65.0;
    deadband : REAL := 3.0;
    inlet_valve : BOOL := FALSE;
    outlet_valve : BOOL := FALSE;
    heater : BOOL := FALSE;
    high_level_alarm : BOOL := FALSE;
    low_level_alarm : BOOL := FALSE;
    high_temp_alarm : BOOL := FALSE;
    inlet_flow : REAL := 1.0;
    outlet_flow : REAL := 0.6;
    heat_rate : REAL := 0.3;
END_VAR
    IF level < level_setpoint - deadband THEN
        inlet_valve := TRUE; outlet_valve := FALSE;
    ELSIF level > level_setpoint + deadband THEN
        inlet_valve := FALSE; outlet_valve := TRUE;
    END_IF;
    IF temperature < temp_setpoint - deadband THEN
        heater := TRUE;
    ELSIF temperature > temp_setpoint + deadband THEN
        heater := FALSE;
    END_IF;
    high_level_alarm := level > 90.0;
    low_level_alarm := level < 10.0;
    high_temp_alarm := temperature > 85.0;
    IF high_level_alarm THEN inlet_valve := FALSE; END_IF;
    IF high_temp_alarm THEN heater := FALSE; END_IF;
    IF inlet_valve THEN level := level + inlet_flow; END_IF;
    IF outlet_valve THEN level := level - outlet_flow; END_IF;
    IF heater THEN temperature := temperature + heat_rate; END_IF;
    temperature := temperature - 0.05;
    IF level > 100.0 THEN level := 100.0; END_IF;
    IF level < 0.0 THEN level := 0.0; END_IF;
END_PROGRAM)st"},
        {"ton-timer", "Timer Example", "TON timer with delayed motor start", "Timers",
         R"st(PROGRAM TimerExample
VAR
    start : BOOL := FALSE;
    motor : BOOL := FALSE;
    startup_delay : TON;
END_VAR
    startup_delay(IN := start, PT := T#500MS);
    motor := startup_delay.Q;
END_PROGRAM)st"},
        {"counter-fb", "Counter FB Example", "CTU counter counting parts with reset", "Counters",
         R"st(PROGRAM CounterExample
VAR
    sensor_pulse : BOOL := FALSE;
    reset : BOOL := FALSE;
    batch_done : BOOL := FALSE;
    part_count : CTU;
END_VAR
    part_count(CU := sensor_pulse, R := reset, PV := 10);
    batch_done := part_count.Q;
END_PROGRAM)st"},
        {"esp32-blink", "ESP32 Blink", "Blink relay 0 every 500ms — simplest hardware test",
         "ESP32 Hardware",
         R"st(PROGRAM ESP32_Blink
VAR
    relay0 : BOOL := FALSE;
    flash : TON;
END_VAR
    flash(IN := TRUE, PT := T#500MS);
    IF flash.Q THEN
        relay0 := NOT relay0;
        flash(IN := FALSE, PT := T#0MS);
    END_IF;
END_PROGRAM)st"},
        {"esp32-relay-chase", "ESP32 Relay Chase",
         "Chase pattern across 6 relays with RGB color cycling", "ESP32 Hardware",
         R"st(PROGRAM ESP32_RelayChase
VAR
    buzzer : BOOL := FALSE;
    red : DINT := 0;
    green : DINT := 0;
    blue : DINT := 0;
    relay0 : BOOL := FALSE;
    relay1 : BOOL := FALSE;
    relay2 : BOOL := FALSE;
    relay3 : BOOL := FALSE;
    relay4 : BOOL := FALSE;
    relay5 : BOOL := FALSE;
    phase : DINT := 0;
    step_timer : TON;
END_VAR
    step_timer(IN := TRUE, PT := T#2S);
    IF step_timer.Q THEN
        step_timer(IN := FALSE, PT := T#0MS);
        phase := phase + 1;
        IF phase > 5 THEN
            phase := 0;
            buzzer := NOT buzzer;
        END_IF;
    END_IF;

    relay0 := FALSE; relay1 := FALSE; relay2 := FALSE;
    relay3 := FALSE; relay4 := FALSE; relay5 := FALSE;

    CASE phase OF
        0: relay0 := TRUE; red := 255; green := 0;   blue := 0;
        1: relay1 := TRUE; red := 0;   green := 255; blue := 0;
        2: relay2 := TRUE; red := 0;   green := 0;   blue := 255;
        3: relay3 := TRUE; red := 255; green := 255; blue := 0;
        4: relay4 := TRUE; red := 255; green := 0;   blue := 255;
        5: relay5 := TRUE; red := 0;   green := 255; blue := 255;
    END_CASE;
END_PROGRAM)st"},
    };
}

}  // namespace tandrel_plc_lib::commands::files
