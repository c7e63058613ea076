// Scan timing of the backend's own scan task: plc_run at a 1 ms cycle for a while (10 s unless
// a number of seconds is given), then how late each cycle started against its schedule.
//
// The task emits "watch-update" right after each cycle, so the time each arrives, less the
// schedule of one cycle per period, tracks when the cycle started. The task's schedule begins
// at an instant we cannot see; the least late cycle is taken to have been on time, so the
// figures are lateness beyond the best cycle (never below zero). A thread that only sleeps to
// each tick, measured the same way afterwards, shows how much of that the machine itself adds.

#include "programs.hpp"
#include "st_program.hpp"

#include <fmt/format.h>
#include <json_io/parse.hpp>
#include <tandrel_plc_lib/dispatcher.hpp>
#include <tandrel_plc_lib/state.hpp>
#include <zq_stc/compile.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sys/prctl.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto period = 1ms;

struct Arrivals {
    std::mutex mutex;
    std::vector<Clock::time_point> times;
};

// Microseconds each cycle started later than its place in the schedule.
std::vector<double> lateness_us(const std::vector<Clock::time_point>& times) {
    std::vector<double> offsets;
    Clock::time_point scheduled = times.front();
    for (const Clock::time_point arrived : times) {
        offsets.push_back(std::chrono::duration<double, std::micro>(arrived - scheduled).count());
        scheduled += period;
    }
    const double on_time = *std::min_element(offsets.begin(), offsets.end());
    for (double& offset : offsets) offset -= on_time;
    return offsets;
}

double percentile(std::vector<double> sorted, double fraction) {
    std::sort(sorted.begin(), sorted.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

void print_lateness(const std::vector<Clock::time_point>& times) {
    const std::vector<double> late = lateness_us(times);
    fmt::print("  lateness of cycle start: p50 {:.1f} us, p99 {:.1f} us, max {:.1f} us\n",
               percentile(late, 0.50), percentile(late, 0.99), percentile(late, 1.0));
}

// The floor under the scan task's figures: a thread doing nothing but sleep until each tick,
// with the same timer slack as the task. On a virtual machine this is often far above zero.
std::vector<Clock::time_point> bare_wake_ups(int seconds) {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::vector<Clock::time_point> times;
    times.reserve(static_cast<std::size_t>(seconds) * 1000);
    Clock::time_point tick = Clock::now();
    for (int i = 0; i < seconds * 1000; ++i) {
        tick += period;
        std::this_thread::sleep_until(tick);
        times.push_back(Clock::now());
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tandrel_plc_lib;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds <= 0) {
        fmt::print(stderr, "usage: {} [seconds]\n", argv[0]);
        return 2;
    }
    const auto sample = tandrel_bench::sample_path("counter");
    auto text = tandrel_bench::read_text(sample);
    if (!text) {
        fmt::print(stderr, "{}\n", text.error());
        return 1;
    }
    zq_stc::CompileOutput compiled = zq_stc::compile(*text);
    if (!compiled.module) {
        fmt::print(stderr, "{} does not compile\n", sample.string());
        return 1;
    }

    state::AppState app = state::make_app_state();
    app.compiler->lock()->module = std::move(compiled.module);

    auto arrivals = std::make_shared<Arrivals>();
    arrivals->times.reserve(static_cast<std::size_t>(seconds) * 1100);
    EventEmitter events([arrivals](std::string_view event, std::string) {
        if (event != "watch-update") return;
        const auto now = Clock::now();
        std::lock_guard lock(arrivals->mutex);
        arrivals->times.push_back(now);
    });

    auto args = json_io::parse(R"({"config": {"scan_cycle_ms": 1, "max_cycle_ms": 100}})");
    if (auto started = dispatch("plc_run", *args, app, events); !started) {
        fmt::print(stderr, "plc_run: {}\n", started.error());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    (void)dispatch("plc_stop", json_io::Value::object(), app, events);

    std::vector<Clock::time_point> times;
    {
        std::lock_guard lock(arrivals->mutex);
        times = arrivals->times;
    }
    if (times.size() < 2) {
        fmt::print(stderr, "the scan task ran {} cycles\n", times.size());
        return 1;
    }
    fmt::print("Scan timing: {} cycles of 1 ms in {} s on the backend's scan task ({})\n",
               times.size(), seconds, sample.filename().string());
    print_lateness(times);
    fmt::print("A bare sleep to each 1 ms tick for {} s on this machine, for comparison\n",
               seconds);
    print_lateness(bare_wake_ups(seconds));
    return 0;
}
