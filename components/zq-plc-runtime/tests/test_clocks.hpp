#pragma once
// Clocks for tests that need time to pass while the code under test runs.

#include "zq_plc_runtime/clock.hpp"

#include <atomic>
#include <chrono>
#include <vector>

namespace zq_plc_runtime::testing {

// Moves on by a fixed step at every reading, as if each reading took that long.
class TickingClock final : public Clock {
  public:
    explicit TickingClock(Instant step) : step_(step.count()) {}
    Instant now() const override { return Instant{nanos_.fetch_add(step_) + step_}; }

  private:
    std::int64_t step_;
    mutable std::atomic<std::int64_t> nanos_{0};
};

// Answers the given readings in turn and then keeps answering the last one.
class ScriptedClock final : public Clock {
  public:
    explicit ScriptedClock(std::vector<Instant> readings) : readings_(std::move(readings)) {}
    Instant now() const override {
        const std::size_t i = next_.fetch_add(1);
        return readings_[std::min(i, readings_.size() - 1)];
    }
    std::size_t readings_taken() const { return next_.load(); }

  private:
    std::vector<Instant> readings_;
    mutable std::atomic<std::size_t> next_{0};
};

}  // namespace zq_plc_runtime::testing
