// The scan task at a 1 ms cycle with a large watch list every cycle (1,200 REAL elements, about
// 28 KB of text), whose texts are written off the scan thread: what reaches the page still comes
// in watch-and-state pairs of one cycle each, and nothing of the run follows the stop's own
// "stopped". The period and the scan thread's time per cycle are recorded as properties of the
// test; the benchmark (tandrel_scan_timing) is where they are judged.

#include "backend_fixture.hpp"
#include "tandrel_plc_lib/runtime_view.hpp"

#include <json_io/write.hpp>

#include <chrono>
#include <thread>

using tandrel_test::BackendTest;
using tandrel_test::Event;
using tandrel_test::json;
using namespace std::chrono_literals;

namespace {

// `level` grows by 0.25 each scan, so a watch list and the cycle count of the same scan agree:
// level == cycle_count / 4.
constexpr const char* sample_buffer = R"(PROGRAM SampleBuffer
VAR
    samples : ARRAY[0..1199] OF REAL;
    next : INT;
    level : REAL;
END_VAR
    level := level + 0.25;
    samples[next] := level;
    next := (next + 1) MOD 1200;
END_PROGRAM
)";

const json_io::Value& row_value(const json_io::Value& watch_list, std::string_view name) {
    for (const auto& row : watch_list.as_array()) {
        if (row.find("name")->as_string() == name) return *row.find("value");
    }
    static const json_io::Value missing;
    return missing;
}

// Checks the run's events as they come: each "watch-update" is followed by the "runtime-state"
// of the same cycle, and the cycles only go forward. A state may come alone: for a page that
// falls behind, the transport drops watch lists that a newer one makes stale.
struct RunEvents {
    std::uint64_t pairs = 0;
    std::uint64_t last_cycle = 0;
    std::size_t samples_shown = 0;
    std::optional<double> level;  // of the watch list waiting for its state

    void take(const Event& event) {
        if (event.name == "watch-update") {
            ASSERT_FALSE(level.has_value()) << "two watch lists without a state between";
            const json_io::Value& samples = row_value(event.payload, "samples");
            ASSERT_TRUE(samples.is_object()) << "no samples in the watch list";
            samples_shown = samples.find("Array")->as_array().size();
            level = row_value(event.payload, "level").find("Real")->as_double();
            return;
        }
        ASSERT_EQ(event.name, "runtime-state");
        const std::uint64_t cycle = event.payload.find("cycle_count")->as_unsigned();
        if (level) {
            EXPECT_EQ(*level, static_cast<double>(cycle) / 4) << "watch list and state differ";
            ++pairs;
        }
        EXPECT_GT(cycle, last_cycle);
        EXPECT_EQ(event.payload.find("state")->as_string(), "running");
        last_cycle = cycle;
        level.reset();
    }
};

}  // namespace

TEST_F(BackendTest, TwelveHundredWatchedElementsAtOneMillisecondReachThePageCycleByCycle) {
    json_io::Value source = json_io::Value::object();
    source.insert("source", sample_buffer);
    source.insert("fileName", "main.st");
    auto built = page->call("compile_source", source);
    ASSERT_TRUE(built.ok && built.value.find("success")->as_bool())
        << json_io::write_compact(built.value);
    ASSERT_TRUE(
        page->call("plc_run", json(R"({"config":{"scan_cycle_ms":1,"max_cycle_ms":100}})")).ok);

    RunEvents run;
    // Read in the backend itself: a reply would wait behind the events queued for the page.
    const auto cycles_now = [&] {
        return tandrel_plc_lib::state::latest_view(backend->state().runtime)->info.cycle_count;
    };
    const auto take_events_for = [&](std::chrono::milliseconds span) {
        for (auto until = std::chrono::steady_clock::now() + span;
             std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(20ms);
            for (const Event& event : page->take_events()) run.take(event);
        }
    };
    take_events_for(300ms);  // the first cycles warm caches and allocator
    const std::uint64_t first = cycles_now();
    const auto from = std::chrono::steady_clock::now();
    take_events_for(2s);
    const std::uint64_t last = cycles_now();
    const double span_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();

    auto stop = page->call("plc_stop");
    ASSERT_TRUE(stop.ok);
    ASSERT_FALSE(stop.events_before.empty());
    for (std::size_t i = 0; i + 1 < stop.events_before.size(); ++i) {
        const Event& event = stop.events_before[i];
        // The task's own end, when its last cycle saw the stop coming.
        const bool task_stopped =
            event.name == "runtime-state" && event.payload.find("state")->as_string() == "stopped";
        if (!task_stopped) run.take(event);
    }
    EXPECT_EQ(stop.events_before.back().name, "runtime-state");
    EXPECT_EQ(stop.events_before.back().payload.find("state")->as_string(), "stopped");
    // At most one more cycle may end, and it reports "stopped" alone.
    while (auto late = page->next_event(300ms)) {
        EXPECT_EQ(late->name, "runtime-state");
        EXPECT_EQ(late->payload.find("state")->as_string(), "stopped");
    }

    ASSERT_GT(last, first);
    const double period_ms = span_ms / static_cast<double>(last - first);
    const tandrel_plc_lib::state::ScanLoad& load = *backend->state().runtime.scan_load;
    RecordProperty("mean_period_ms", std::to_string(period_ms));
    RecordProperty("events_us_p50", std::to_string(load.percentile_us(0.5)));
    RecordProperty("events_us_mean", std::to_string(load.mean_us()));
    EXPECT_GT(run.pairs, 10u);
    EXPECT_EQ(run.samples_shown, 1200u);
}
