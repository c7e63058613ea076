#pragma once
// The monotonic clock behind timers and cycle measurement. It is injected so that tests and
// simulations drive time themselves instead of waiting for it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace zq_plc_runtime {

// A reading of a monotonic clock: the time since that clock's own, arbitrary epoch.
using Instant = std::chrono::nanoseconds;
// The deadline of a run that has none.
inline constexpr Instant no_deadline = Instant::max();

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
};

// The host's monotonic clock.
class SteadyClock final : public Clock {
  public:
    Instant now() const override;
};

// A clock that stands still until it is told to move; for tests and simulated time.
class ManualClock final : public Clock {
  public:
    Instant now() const override { return Instant{nanos_.load(std::memory_order_relaxed)}; }
    void advance(Instant by) { nanos_.fetch_add(by.count(), std::memory_order_relaxed); }
    void set(Instant to) { nanos_.store(to.count(), std::memory_order_relaxed); }

  private:
    std::atomic<std::int64_t> nanos_{0};
};

std::shared_ptr<const Clock> steady_clock();

// Whole milliseconds from `from` to `to`, truncated, held within 0 and the largest TIME value
// so that a timer that runs for weeks stops at its limit instead of wrapping negative.
std::int32_t elapsed_ms(Instant from, Instant to);

}  // namespace zq_plc_runtime
