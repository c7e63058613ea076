// Scan timing of the backend's own scan task: plc_run at a 1 ms cycle for a while (10 s unless
// a number of seconds is given) for each of two programs, the small "counter" sample and a
// trend of 1,200 REAL points (every "watch-update" carries all of them).
//
// For each: the mean period (cycles run over the time), how late every cycle started after its
// tick (the scan task's own record, every cycle counted), the scan thread's own time per cycle
// spent after the program on what others see of the cycle (the view for the reads and the
// hand-over of its events), how many cycles reached the page as "runtime-state", and how late
// those arrived. A cycle's "runtime-state" carries its cycle number, so its arrival less the
// schedule of one cycle per period tracks when that cycle ended. The schedule begins at an
// instant we cannot see; the least late cycle is taken to have been on time, so the figures are
// lateness beyond the best cycle (never below zero). A thread that only sleeps to each tick,
// measured the same way afterwards, shows how much of that the machine itself adds.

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

// A trend of 1,200 points, twelve of them rewritten each cycle: the watch list carries them all.
constexpr const char* trend = R"(PROGRAM Trend
VAR
    points : ARRAY[0..1199] OF REAL;
    i : INT;
    start : INT;
    phase : REAL;
END_VAR
    phase := phase + 0.001;
    FOR i := start TO start + 11 DO
        points[i] := phase;
    END_FOR;
    start := (start + 12) MOD 1200;
END_PROGRAM
)";

// When a cycle's "runtime-state" arrived, and the cycle's number.
struct Arrival {
    Clock::time_point time;
    std::uint64_t cycle = 0;
};

struct Arrivals {
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, std::string>> states;  // parsed afterwards
    std::uint64_t watch_updates = 0;
};

// Microseconds each arrival came later than its cycle's place in the schedule.
std::vector<double> lateness_us(const std::vector<Arrival>& arrivals) {
    std::vector<double> offsets;
    for (const Arrival& a : arrivals) {
        const auto cycles_on = static_cast<std::int64_t>(a.cycle - arrivals.front().cycle);
        const auto scheduled = arrivals.front().time + cycles_on * period;
        offsets.push_back(std::chrono::duration<double, std::micro>(a.time - scheduled).count());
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

void print_lateness(std::string_view what, const std::vector<Arrival>& arrivals) {
    const std::vector<double> late = lateness_us(arrivals);
    fmt::print("  lateness of {}: p50 {:.1f} us, p99 {:.1f} us, max {:.1f} us\n", what,
               percentile(late, 0.50), percentile(late, 0.99), percentile(late, 1.0));
}

// The floor under the scan task's figures: a thread doing nothing but sleep until each tick,
// with the same timer slack as the task. On a virtual machine this is often far above zero.
std::vector<Arrival> bare_wake_ups(int seconds) {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::vector<Arrival> times;
    times.reserve(static_cast<std::size_t>(seconds) * 1000);
    Clock::time_point tick = Clock::now();
    for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(seconds) * 1000; ++i) {
        tick += period;
        std::this_thread::sleep_until(tick);
        times.push_back({Clock::now(), i});
    }
    return times;
}

std::uint64_t cycle_count(tandrel_plc_lib::AppState& app,
                          const tandrel_plc_lib::EventEmitter& events) {
    auto state =
        tandrel_plc_lib::dispatch("get_runtime_state", json_io::Value::object(), app, events);
    return state ? state->find("cycle_count")->as_unsigned() : 0;
}

// Runs the program at 1 ms for `seconds` and prints its figures; false when it could not run.
bool measure(std::string_view name, const std::string& source, int seconds) {
    using namespace tandrel_plc_lib;
    zq_stc::CompileOutput compiled = zq_stc::compile(source);
    if (!compiled.module) {
        fmt::print(stderr, "{} does not compile\n", name);
        return false;
    }
    state::AppState app = state::make_app_state();
    app.compiler->lock()->module = std::move(compiled.module);

    auto arrivals = std::make_shared<Arrivals>();
    arrivals->states.reserve(static_cast<std::size_t>(seconds) * 1100);
    EventEmitter events([arrivals](std::string_view event, std::string payload) {
        const auto now = Clock::now();
        std::lock_guard lock(arrivals->mutex);
        if (event == "runtime-state") arrivals->states.emplace_back(now, std::move(payload));
        if (event == "watch-update") ++arrivals->watch_updates;
    });

    auto args = json_io::parse(R"({"config": {"scan_cycle_ms": 1, "max_cycle_ms": 100}})");
    if (auto started = dispatch("plc_run", *args, app, events); !started) {
        fmt::print(stderr, "plc_run: {}\n", started.error());
        return false;
    }
    // The first cycles warm the caches and the allocator; the period counts from here.
    std::this_thread::sleep_for(200ms);
    const std::uint64_t first = cycle_count(app, events);
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::uint64_t last = cycle_count(app, events);
    const auto until = Clock::now();
    (void)dispatch("plc_stop", json_io::Value::object(), app, events);

    std::vector<Arrival> states;
    std::uint64_t watch_updates = 0;
    {
        std::lock_guard lock(arrivals->mutex);
        for (const auto& [time, payload] : arrivals->states) {
            auto parsed = json_io::parse(payload);
            if (!parsed || parsed->find("state")->as_string() != "running") continue;
            states.push_back({time, parsed->find("cycle_count")->as_unsigned()});
        }
        watch_updates = arrivals->watch_updates;
    }
    if (states.size() < 2 || last <= first) {
        fmt::print(stderr, "{}: the scan task ran {} cycles\n", name, last - first);
        return false;
    }
    const double span_ms = std::chrono::duration<double, std::milli>(until - from).count();
    const state::ScanLoad& load = *app.runtime.scan_load;
    fmt::print("Scan timing: {}, 1 ms cycle for {} s on the backend's scan task\n", name, seconds);
    fmt::print("  mean period {:.3f} ms over {} cycles\n",
               span_ms / static_cast<double>(last - first), last - first);
    fmt::print(
        "  scan thread's time per cycle on the view and the events: p50 {:.0f} us, p99 {:.0f} us, "
        "mean {:.1f} us, max {:.1f} us\n",
        load.percentile_us(0.5), load.percentile_us(0.99), load.mean_us(), load.max_us());
    const state::ScanLoad& late = *app.runtime.start_lateness;
    fmt::print(
        "  lateness of every cycle's start behind its tick: p50 {:.0f} us, p99 {:.0f} us, max "
        "{:.1f} us over {} cycles\n",
        late.percentile_us(0.5), late.percentile_us(0.99), late.max_us(), late.cycles());
    fmt::print("  events sent: {} \"runtime-state\", {} \"watch-update\" for {} cycles\n",
               states.size(), watch_updates, load.cycles());
    print_lateness("\"runtime-state\" behind its cycle's tick", states);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds <= 0) {
        fmt::print(stderr, "usage: {} [seconds]\n", argv[0]);
        return 2;
    }
    const auto counter = tandrel_bench::sample_path("counter");
    auto counter_text = tandrel_bench::read_text(counter);
    if (!counter_text) {
        fmt::print(stderr, "{}\n", counter_text.error());
        return 1;
    }
    if (!measure(counter.filename().string(), *counter_text, seconds)) return 1;
    if (!measure("1,200 watched REAL points", trend, seconds)) return 1;
    fmt::print("A bare sleep to each 1 ms tick for {} s on this machine, for comparison\n",
               seconds);
    print_lateness("wake-up", bare_wake_ups(seconds));
    return 0;
}
