#pragma once
// The IEC 61131-3 counters CTU, CTD and CTUD and the edge detectors R_TRIG and F_TRIG.
// Counting wraps in 32 bits like the DINT it feeds.

#include <cstdint>

namespace zq_plc_runtime::counter {

struct CounterOutputs {
    bool q = false;
    std::int32_t cv = 0;
    bool operator==(const CounterOutputs&) const = default;
};

struct CounterInstance {
    std::int32_t cv = 0;  // current value, the CV output
    std::int32_t pv = 0;  // preset of the latest call
    bool q = false;
    bool prev_cu = false;  // CU of the latest CTU or CTUD call
    bool prev_cd = false;  // CD of the latest CTD or CTUD call

    CounterOutputs count_up(bool cu, bool reset, std::int32_t preset);
    CounterOutputs count_down(bool cd, bool load, std::int32_t preset);
    CounterOutputs count_up_down(bool cu, bool cd, bool reset, bool load, std::int32_t preset);

    bool operator==(const CounterInstance&) const = default;

  private:
    bool rising_cu(bool cu) const { return cu && !prev_cu; }
    bool rising_cd(bool cd) const { return cd && !prev_cd; }
    void step(std::int32_t by);
};

enum class Edge { Rising, Falling };

// One call of R_TRIG or F_TRIG: `previous_clk` is the instance's state and is updated.
bool detect_edge(bool& previous_clk, bool clk, Edge edge);

}  // namespace zq_plc_runtime::counter
