#include "zq_plc_runtime/timer.hpp"

namespace zq_plc_runtime::timer {

TimerOutputs TimerInstance::execute(bool in, std::int32_t preset, Instant now) {
    pt = preset;
    switch (kind) {
        case TimerKind::Ton:
            on_delay(in, now);
            break;
        case TimerKind::Tof:
            off_delay(in, now);
            break;
        case TimerKind::Tp:
            pulse(in, now);
            break;
    }
    prev_in = in;
    return {q, et};
}

void TimerInstance::measure(Instant now) {
    et = elapsed_ms(*start, now);
}

// ET keeps growing past PT while IN stays true; it is not held at PT.
void TimerInstance::on_delay(bool in, Instant now) {
    if (!in) {
        start.reset();
        et = 0;
        q = false;
        return;
    }
    if (!start) start = now;
    measure(now);
    q = et >= pt;
}

// Before the first falling edge there is nothing to time, so Q stays as it is.
void TimerInstance::off_delay(bool in, Instant now) {
    if (in) {
        q = true;
        start.reset();
        et = 0;
        return;
    }
    if (prev_in) start = now;
    if (!start) return;
    measure(now);
    if (et >= pt) q = false;
}

// Every rising edge starts a new pulse, even one that comes while a pulse is still running;
// after the pulse ET keeps its last measured value until the next rising edge.
void TimerInstance::pulse(bool in, Instant now) {
    if (in && !prev_in) {
        start = now;
        q = true;
    } else if (!start || !q) {
        return;
    }
    measure(now);
    if (et >= pt) q = false;
}

}  // namespace zq_plc_runtime::timer
