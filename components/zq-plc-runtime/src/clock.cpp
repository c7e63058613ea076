/*
 * Supplies one shared monotonic clock and measures the milliseconds between two instants.
 */
#include "zq_plc_runtime/clock.hpp"

#include <algorithm>
#include <limits>

namespace zq_plc_runtime {

Instant SteadyClock::now() const {
    return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now().time_since_epoch());
}

std::shared_ptr<const Clock> steady_clock() {
    // Built on the first call, and only once even when threads race.
    static const auto clock = std::make_shared<const SteadyClock>();
    return clock;
}

std::int32_t elapsed_ms(Instant from, Instant to) {
    // Drops fractions of a millisecond. An end before the start gives 0, and spans beyond about
    // 24.8 days stay at 2147483647.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace zq_plc_runtime
