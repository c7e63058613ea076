#include "tandrel_plc_lib/commands/runtime_commands.hpp"

#include "tandrel_plc_lib/commands/runtime.hpp"
#include "tandrel_plc_lib/commands/watch.hpp"
#include "tandrel_plc_lib/runtime_events.hpp"
#include "tandrel_plc_lib/runtime_view.hpp"
#include "tandrel_plc_lib/state.hpp"

#include <zq_plc_runtime/runtime.hpp>

#include <chrono>
#include <sys/prctl.h>
#include <thread>
#include <tuple>

namespace tandrel_plc_lib::commands::runtime {
namespace {

using zq_plc_runtime::PlcRuntime;
using zq_plc_runtime::vm::ExecutionState;

constexpr const char* no_program = "No compiled program. Click Build first.";
constexpr const char* no_runtime = "No runtime. Compile first.";

RuntimeStateInfo state_info(std::string state, const PlcRuntime* runtime) {
    RuntimeStateInfo info;
    info.state = std::move(state);
    if (runtime) {
        const auto& stats = runtime->statistics();
        info.cycle_count = stats.cycle_count;
        info.last_cycle_ms = stats.last_cycle_ms;
        info.avg_cycle_ms = stats.avg_cycle_ms;
        info.max_cycle_ms = stats.max_cycle_ms;
        info.cycle_history = stats.cycle_history;
    }
    return info;
}

std::optional<std::uint32_t> current_line(const PlcRuntime& runtime) {
    auto line = runtime.current_pc_line();
    if (!line) return std::nullopt;
    return static_cast<std::uint32_t>(*line);
}

void emit_state(const EventEmitter& events, const RuntimeStateInfo& info) {
    events.emit("runtime-state", to_json(info));
}

void emit_watch(const EventEmitter& events, const PlcRuntime& runtime) {
    events.emit_json("watch-update", watch::watch_update_json(runtime));
}

// Where a scan stopped: the values, the line when it stands paused inside the scan, and the
// runtime's state as it was just published (so that get_runtime_state agrees). Called in order,
// under the runtime lock.
void emit_stop(const EventEmitter& events, const PlcRuntime& runtime,
               const state::RuntimeView& published) {
    emit_watch(events, runtime);
    if (runtime.scan_paused()) {
        events.emit("breakpoint-hit", to_json(DebugStepResult{"paused", current_line(runtime)}));
    }
    emit_state(events, published.info);
}

// A scan that failed outside the scan task ends a run as a failing cycle does; an interrupted
// one leaves the report to the stop or run that interrupted it.
void end_run_on_failure(const state::RuntimeState& rt, const EventEmitter& events,
                        const state::RuntimeView& published, const std::string& error) {
    if (error == zq_plc_runtime::interrupted_message) return;
    rt.running->store(false);
    rt.events->in_order([&] { emit_state(events, published.info); });
}

// One run of the local program: a tick every period, on a schedule of multiples of the period
// from the start (late ticks are caught up at once). Ends when the flag is cleared, when a later
// run took over (silently, touching nothing), or when a cycle fails. A scan that plc_stop or
// plc_run interrupts ends silently too: the interrupter reports. While a scan stands paused
// (a breakpoint, a step) the ticks pass without cycles.
// After a good cycle the task only publishes the view and hands it over to the runtime's event
// channel, which writes the events elsewhere: the period is the program's, not the page's.
void scan_task(state::RuntimeState rt, std::uint64_t mine, std::chrono::milliseconds period,
               EventEmitter events) {
    // The kernel may otherwise wake a sleeping thread up to 50 µs late to merge timers; a scan
    // cycle should start on its tick.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const auto emitter = std::make_shared<const EventEmitter>(std::move(events));
    // Taken at the first cycle: the runtime stays the same for the whole task, since only a
    // new run or a single scan of a newer module replaces it, and that ends the task first.
    std::shared_ptr<const state::WatchLayout> layout;
    const auto ours = [&] { return rt.running->load() && rt.generation->load() == mine; };
    auto next_tick = std::chrono::steady_clock::now();
    for (;;) {
        if (!ours()) return;
        std::this_thread::sleep_until(next_tick);
        const auto tick = next_tick;
        next_tick += period;
        auto held = rt.runtime->lock();
        if (!ours()) return;
        if (!*held || (*held)->scan_paused()) continue;
        PlcRuntime& plc = **held;
        const auto cycle_start = std::chrono::steady_clock::now();
        auto cycle = plc.execute_cycle();
        const auto cycle_end = std::chrono::steady_clock::now();
        if (!layout) layout = state::take_watch_layout(plc);
        // A new run on its way decides what follows, and so does a stop that interrupted.
        if (rt.generation->load() != mine) return;
        if (!cycle && cycle.error() == zq_plc_runtime::interrupted_message) continue;
        if (!cycle || !rt.running->load()) {
            rt.running->store(false);
            if (cycle) plc.stop();
            auto view = publish_view(rt, plc, layout);
            rt.events->in_order([&] { emit_state(*emitter, view->info); });
            return;
        }
        auto view = publish_view(rt, plc, layout);
        if (plc.scan_paused()) {
            rt.events->in_order([&] { emit_stop(*emitter, plc, *view); });
            continue;
        }
        rt.events->hand_over(std::move(view), emitter);
        rt.scan_load->add(std::chrono::steady_clock::now() - cycle_end);
        rt.start_lateness->add(cycle_start - tick);
    }
}

// Both bounds keep every later sum of times within the clock's range.
constexpr std::uint64_t max_time_ms = 86'400'000;

std::expected<void, std::string> check_bounds(const RuntimeConfig& config) {
    if (config.scan_cycle_ms == 0) return std::unexpected("The cycle time must be at least 1 ms");
    if (config.scan_cycle_ms > max_time_ms) {
        return std::unexpected(
            fmt::format("The cycle time must be at most {} ms (one day)", max_time_ms));
    }
    if (config.max_cycle_ms > max_time_ms) {
        return std::unexpected(
            fmt::format("The watchdog time must be at most {} ms (one day)", max_time_ms));
    }
    return {};
}

// A new local runtime that ends its runs when the state's interrupt flag is raised.
std::unique_ptr<PlcRuntime> new_runtime(const state::RuntimeState& rt, std::uint64_t cycle_ms,
                                        std::uint64_t watchdog_ms,
                                        const zq_plc_types::CompiledModule& module) {
    auto runtime = std::make_unique<PlcRuntime>(cycle_ms, watchdog_ms, module);
    runtime->set_interrupt(rt.interrupt->flag());
    return runtime;
}

// Values by name, timer, counter and edge-detector states by position, as the last complete
// scan left them (a scan paused halfway is abandoned first).
void carry_values(PlcRuntime& from, PlcRuntime& to) {
    from.stop();
    to.restore_variables(from.snapshot_variables());
    to.restore_fb_state(from.snapshot_fb_state());
}

// Ends the scan or continue in progress at once and holds the runtime lock; the request is
// closed under the lock, so that later runs go on.
auto interrupt_and_lock(const state::RuntimeState& rt) {
    rt.interrupt->raise();
    auto held = rt.runtime->lock();
    rt.interrupt->lower();
    return held;
}

struct RunArgs {
    RuntimeConfig config;
};

constexpr std::tuple run_args{json_io::required("config", &RunArgs::config)};

struct LineArgs {
    std::uint32_t line = 0;
};

constexpr std::tuple line_args{json_io::required("line", &LineArgs::line)};

}  // namespace

CommandResult plc_run(const CommandCall& call) {
    auto args = call.arguments(run_args);
    if (!args) return std::unexpected(args.error());
    const RuntimeConfig& config = args->config;
    if (auto bounded = check_bounds(config); !bounded) return std::unexpected(bounded.error());
    state::RuntimeState& rt = call.state.runtime;
    rt.running->store(true);
    std::uint64_t mine;
    {
        auto compiler = call.state.compiler->lock();
        if (!compiler->module) return std::unexpected(no_program);
        // The earlier run's task ends at its next look at the generation, also inside a scan.
        mine = rt.generation->fetch_add(1) + 1;
        auto held = interrupt_and_lock(rt);
        auto fresh = new_runtime(rt, config.scan_cycle_ms, config.max_cycle_ms, *compiler->module);
        if (*held) carry_values(**held, *fresh);
        *held = std::move(fresh);
        rt.module_version->store(compiler->module_version);
        publish_view(rt, **held);
    }
    std::thread(scan_task, rt, mine, std::chrono::milliseconds(config.scan_cycle_ms), call.events)
        .detach();
    return nullptr;
}

CommandResult plc_stop(const CommandCall& call) {
    const state::RuntimeState& rt = call.state.runtime;
    rt.running->store(false);
    auto held = interrupt_and_lock(rt);
    if (*held) {
        (*held)->stop();
        publish_view(rt, **held);
    }
    rt.events->in_order([&] { emit_state(call.events, state_info("stopped", held->get())); });
    return nullptr;
}

// A single scan runs the latest module: after a build that stored a newer one, the scan goes
// on a new runtime with the values and the breakpoints of the old (where their lines still
// have code), and a run of the old program ends.
CommandResult plc_step(const CommandCall& call) {
    state::RuntimeState& rt = call.state.runtime;
    {
        auto compiler = call.state.compiler->lock();
        if (!compiler->module) return std::unexpected(no_program);
        auto held = rt.runtime->lock();
        if (!*held || rt.module_version->load() != compiler->module_version) {
            PlcRuntime* old = held->get();
            auto fresh = new_runtime(rt, old ? old->cycle_ms() : 10,
                                     old ? old->watchdog_ms() : 1000, *compiler->module);
            if (old) {
                carry_values(*old, *fresh);
                for (std::size_t line : old->get_breakpoint_lines()) {
                    fresh->set_breakpoint_line(line);
                }
                rt.generation->fetch_add(1);
                rt.running->store(false);
            }
            *held = std::move(fresh);
            rt.module_version->store(compiler->module_version);
        }
    }
    auto held = rt.runtime->lock();
    if (!*held) return nullptr;
    PlcRuntime& plc = **held;
    auto scan = plc.single_scan();
    auto view = publish_view(rt, plc);
    if (!scan) {
        end_run_on_failure(rt, call.events, *view, scan.error());
        return std::unexpected(scan.error());
    }
    rt.events->in_order([&] { emit_stop(call.events, plc, *view); });
    return nullptr;
}

CommandResult get_runtime_state(const CommandCall& call) {
    return to_json(state::latest_view(call.state.runtime)->info);
}

namespace {

// The body on the local runtime under its lock; what it changed is published for the reads.
template <typename Body>
CommandResult with_runtime(const CommandCall& call, Body body) {
    auto held = call.state.runtime.runtime->lock();
    if (!*held) return std::unexpected(no_runtime);
    CommandResult result = body(**held);
    publish_view(call.state.runtime, **held);
    return result;
}

// A step or a continue: the values, the line it stopped at and the runtime's state go to the
// page; one that fails ends the run like a failing cycle.
CommandResult debug_run(const CommandCall& call,
                        std::expected<ExecutionState, std::string> (PlcRuntime::*run)()) {
    const state::RuntimeState& rt = call.state.runtime;
    auto held = rt.runtime->lock();
    if (!*held) return std::unexpected(no_runtime);
    PlcRuntime& plc = **held;
    auto outcome = (plc.*run)();
    auto view = publish_view(rt, plc);
    if (!outcome) {
        end_run_on_failure(rt, call.events, *view, outcome.error());
        return std::unexpected(outcome.error());
    }
    rt.events->in_order([&] { emit_stop(call.events, plc, *view); });
    // At the end of a scan, execution goes on as the runtime's state says.
    const bool running = plc.state().kind() == zq_plc_runtime::types::RuntimeState::Kind::Running;
    const char* text = plc.scan_paused() ? "paused" : running ? "running" : "stopped";
    return to_json(DebugStepResult{text, current_line(plc)});
}

}  // namespace

CommandResult set_breakpoint(const CommandCall& call) {
    auto args = call.arguments(line_args);
    if (!args) return std::unexpected(args.error());
    return with_runtime(call, [&](PlcRuntime& plc) -> CommandResult {
        plc.set_breakpoint_line(args->line);
        return nullptr;
    });
}

CommandResult clear_breakpoint(const CommandCall& call) {
    auto args = call.arguments(line_args);
    if (!args) return std::unexpected(args.error());
    return with_runtime(call, [&](PlcRuntime& plc) -> CommandResult {
        plc.clear_breakpoint_line(args->line);
        return nullptr;
    });
}

CommandResult get_breakpoints(const CommandCall& call) {
    json_io::Value lines = json_io::Value::array();
    for (std::uint32_t line : state::latest_view(call.state.runtime)->breakpoints) {
        lines.push_back(line);
    }
    return lines;
}

CommandResult step_instruction(const CommandCall& call) {
    return debug_run(call, &PlcRuntime::step_instruction);
}

CommandResult continue_execution(const CommandCall& call) {
    return debug_run(call, &PlcRuntime::continue_from_breakpoint);
}

CommandResult get_current_pc_line(const CommandCall& call) {
    auto line = state::latest_view(call.state.runtime)->pc_line;
    return line ? json_io::Value(*line) : json_io::Value(nullptr);
}

}  // namespace tandrel_plc_lib::commands::runtime
