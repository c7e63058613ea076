/*
 * Gives the runtime's state its lower-case name and folds the duration of a scan into the running
 * cycle statistics.
 */
#include "zq_plc_runtime/types.hpp"

namespace zq_plc_runtime::types {

std::string_view RuntimeState::text() const {
    switch (kind_) {
        case Kind::Stopped:
            return "stopped";
        case Kind::Running:
            return "running";
        case Kind::Paused:
            return "paused";
        case Kind::Error:
            return "error";
    }
    return "stopped";
}

void CycleStats::record(double duration_ms) {
    ++cycle_count;
    // The count already includes this cycle: an average of 2 ms over three cycles and a fourth of
    // 6 ms give (2 * 3 + 6) / 4 = 3.
    avg_cycle_ms = (avg_cycle_ms * static_cast<double>(cycle_count - 1) + duration_ms) /
                   static_cast<double>(cycle_count);
    last_cycle_ms = duration_ms;
    if (duration_ms > max_cycle_ms) max_cycle_ms = duration_ms;
    cycle_history.push_back(duration_ms);
    if (cycle_history.size() > history_length) cycle_history.erase(cycle_history.begin());
}

}  // namespace zq_plc_runtime::types
