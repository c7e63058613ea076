#pragma once
// A spread of times the scan task records once per good cycle: what it spends after the program
// on making the cycle visible (the view for the reads, the hand-over of its events), the scan
// thread's own share of a cycle beside the program's; and how late each cycle started after its
// tick. Written by the scan task, read from any thread. A mean suffers from every time the
// system takes the thread away, so the spread is kept too, in whole microseconds.
//
//   load.add(std::chrono::steady_clock::now() - cycle_end);   // scan task, once per cycle
//   load.mean_us(); load.percentile_us(0.99); load.max_us();

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace tandrel_plc_lib::state {

class ScanLoad {
  public:
    void add(std::chrono::nanoseconds spent) {
        const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(spent.count(), 0));
        total_ns_.fetch_add(ns, std::memory_order_relaxed);
        std::uint64_t seen = max_ns_.load(std::memory_order_relaxed);
        while (ns > seen && !max_ns_.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
        }
        by_us_[std::min<std::uint64_t>(ns / 1000, by_us_.size() - 1)].fetch_add(
            1, std::memory_order_relaxed);
        cycles_.fetch_add(1, std::memory_order_relaxed);
    }

    std::uint64_t cycles() const { return cycles_.load(std::memory_order_relaxed); }
    // All three are 0 before the first cycle.
    double mean_us() const {
        const std::uint64_t n = cycles();
        return n == 0 ? 0.0
                      : static_cast<double>(total_ns_.load(std::memory_order_relaxed)) /
                            static_cast<double>(n) / 1000.0;
    }
    double max_us() const { return static_cast<double>(max_ns_.load()) / 1000.0; }
    // The whole microseconds that `fraction` of the cycles stayed within; past the kept range,
    // the maximum.
    double percentile_us(double fraction) const {
        const std::uint64_t n = cycles();
        if (n == 0) return 0.0;
        const auto wanted = std::max<std::uint64_t>(
            1, static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(n))));
        std::uint64_t seen = 0;
        for (std::size_t us = 0; us + 1 < by_us_.size(); ++us) {
            seen += by_us_[us].load(std::memory_order_relaxed);
            if (seen >= wanted) return static_cast<double>(us + 1);
        }
        return max_us();
    }

  private:
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<std::uint64_t> total_ns_{0};
    std::atomic<std::uint64_t> max_ns_{0};
    std::array<std::atomic<std::uint64_t>, 1001> by_us_{};  // [0, 1) µs ... [999, 1000), longer
};

}  // namespace tandrel_plc_lib::state
