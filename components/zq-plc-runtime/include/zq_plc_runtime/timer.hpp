#pragma once
// The IEC 61131-3 timers TON, TOF and TP. An instance keeps its state between calls; the
// caller passes the current time, so the timer itself never reads a clock.

#include "zq_plc_runtime/clock.hpp"

#include <cstdint>
#include <optional>

namespace zq_plc_runtime::timer {

enum class TimerKind { Ton, Tof, Tp };

struct TimerOutputs {
    bool q = false;
    std::int32_t et = 0;
    bool operator==(const TimerOutputs&) const = default;
};

struct TimerInstance {
    std::optional<Instant> start;  // when the running timing period began
    std::int32_t et = 0;           // elapsed milliseconds, the ET output
    std::int32_t pt = 0;           // preset of the latest call
    bool q = false;
    bool prev_in = false;
    TimerKind kind = TimerKind::Ton;

    // One call of the block with inputs IN and PT at time `now`, as the instance's `kind` says.
    TimerOutputs execute(bool in, std::int32_t preset, Instant now);

    bool operator==(const TimerInstance&) const = default;

  private:
    void measure(Instant now);
    void on_delay(bool in, Instant now);
    void off_delay(bool in, Instant now);
    void pulse(bool in, Instant now);
};

}  // namespace zq_plc_runtime::timer
