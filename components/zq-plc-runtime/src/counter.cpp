/*
 * Counts input edges up, down or both ways and reports whether the count has reached its limit.
 * Each call stores the preset, settles the count, derives the output from it and finally remembers
 * the input levels for the next call.
 */
#include "zq_plc_runtime/counter.hpp"

namespace zq_plc_runtime::counter {

void CounterInstance::step(std::int32_t by) {
    // Unsigned addition wraps where signed would be undefined: 2147483647 + 1 becomes -2147483648.
    cv = static_cast<std::int32_t>(static_cast<std::uint32_t>(cv) + static_cast<std::uint32_t>(by));
}

CounterOutputs CounterInstance::count_up(bool cu, bool reset, std::int32_t preset) {
    pv = preset;
    if (reset) {
        cv = 0;
        q = false;
    } else {
        if (rising_cu(cu)) step(1);
        q = cv >= pv;
    }
    // Stored on the reset path too, and only after the edge test has used the old level.
    prev_cu = cu;
    return {q, cv};
}

CounterOutputs CounterInstance::count_down(bool cd, bool load, std::int32_t preset) {
    pv = preset;
    if (load) {
        cv = preset;
        q = false;
    } else {
        if (rising_cd(cd)) step(-1);
        q = cv <= 0;
    }
    prev_cd = cd;
    return {q, cv};
}

// Reset wins over load; an up and a down edge in the same call cancel out.
CounterOutputs CounterInstance::count_up_down(bool cu, bool cd, bool reset, bool load,
                                              std::int32_t preset) {
    pv = preset;
    if (reset) {
        cv = 0;
    } else if (load) {
        cv = preset;
    } else {
        if (rising_cu(cu)) step(1);
        if (rising_cd(cd)) step(-1);
    }
    // Evaluated after a reset or load as well, unlike in count_up: a reset with preset 0 gives a
    // true output.
    q = cv >= pv;
    prev_cu = cu;
    prev_cd = cd;
    return {q, cv};
}

bool detect_edge(bool& previous_clk, bool clk, Edge edge) {
    // The old level must be saved before the next line overwrites it.
    const bool previous = previous_clk;
    previous_clk = clk;
    return edge == Edge::Rising ? clk && !previous : !clk && previous;
}

}  // namespace zq_plc_runtime::counter
