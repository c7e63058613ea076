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

void emit_state(const EventEmitter& events, const RuntimeStateInfo& info) {
    events.emit("runtime-state", to_json(info));
}

void emit_watch(const EventEmitter& events, const PlcRuntime& runtime) {
    events.emit_json("watch-update", watch::watch_update_json(runtime));
}

// One run of the local program: a tick every period, on a schedule of multiples of the period
// from the start (late ticks are caught up at once). Ends when the flag is cleared, when a later
// plc_run took over (silently, touching nothing), or when a cycle fails. A scan that plc_stop or
// plc_run interrupts ends silently too: the interrupter reports.
// After a good cycle the task only publishes the view and hands it over to the runtime's event
// channel, which writes the events elsewhere: the period is the program's, not the page's.
void scan_task(state::RuntimeState rt, std::uint64_t mine, std::chrono::milliseconds period,
               EventEmitter events) {
    // The kernel may otherwise wake a sleeping thread up to 50 µs late to merge timers; a scan
    // cycle should start on its tick.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const auto emitter = std::make_shared<const EventEmitter>(std::move(events));
    // Taken at the first cycle: the runtime stays the same for the whole task, since only
    // plc_run replaces it, and that ends the task first.
    std::shared_ptr<const state::WatchLayout> layout;
    const auto ours = [&] { return rt.running->load() && rt.generation->load() == mine; };
    auto next_tick = std::chrono::steady_clock::now();
    for (;;) {
        if (!ours()) return;
        std::this_thread::sleep_until(next_tick);
        next_tick += period;
        auto held = rt.runtime->lock();
        if (rt.generation->load() != mine) return;
        if (!*held) continue;
        PlcRuntime& plc = **held;
        auto cycle = plc.execute_cycle();
        const auto cycle_end = std::chrono::steady_clock::now();
        if (!layout) layout = state::take_watch_layout(plc);
        auto view = publish_view(rt, plc, layout);
        if (!cycle) {
            if (!ours()) return;
            // A stop or a new run on its way: it decides what follows.
            if (cycle.error() == zq_plc_runtime::interrupted_message) continue;
            rt.running->store(false);
            RuntimeStateInfo info;
            info.state = "error";
            info.error_message = cycle.error();
            rt.events->in_order([&] { emit_state(*emitter, info); });
            return;
        }
        if (!rt.running->load()) {
            rt.events->in_order([&] { emit_state(*emitter, state_info("stopped", &plc)); });
            return;
        }
        rt.events->hand_over(std::move(view), emitter);
        rt.scan_load->add(std::chrono::steady_clock::now() - cycle_end);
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
        if (*held) {
            fresh->restore_variables((*held)->snapshot_variables());
            fresh->restore_fb_state((*held)->snapshot_fb_state());
        }
        *held = std::move(fresh);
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
    rt.events->in_order([&] { emit_state(call.events, state_info("stopped", held->get())); });
    return nullptr;
}

CommandResult plc_step(const CommandCall& call) {
    state::RuntimeState& rt = call.state.runtime;
    {
        auto compiler = call.state.compiler->lock();
        if (!compiler->module) return std::unexpected(no_program);
        auto held = rt.runtime->lock();
        if (!*held) *held = new_runtime(rt, 10, 1000, *compiler->module);
    }
    auto held = rt.runtime->lock();
    if (!*held) return nullptr;
    auto cycle = (*held)->execute_cycle();
    publish_view(rt, **held);
    if (!cycle) return std::unexpected(cycle.error());
    rt.events->in_order([&] {
        emit_watch(call.events, **held);
        emit_state(call.events, state_info("paused", held->get()));
    });
    return nullptr;
}

CommandResult get_runtime_state(const CommandCall& call) {
    return to_json(state::latest_view(call.state.runtime)->info);
}

namespace {

std::optional<std::uint32_t> current_line(const PlcRuntime& runtime) {
    auto line = runtime.current_pc_line();
    if (!line) return std::nullopt;
    return static_cast<std::uint32_t>(*line);
}

std::string outcome_text(const zq_plc_runtime::vm::ExecutionState& outcome) {
    using Kind = zq_plc_runtime::vm::ExecutionState::Kind;
    return outcome.kind() == Kind::Completed ? "stopped" : "paused";
}

// The body on the local runtime under its lock; what it changed is published for the reads.
template <typename Body>
CommandResult with_runtime(const CommandCall& call, Body body) {
    auto held = call.state.runtime.runtime->lock();
    if (!*held) return std::unexpected(no_runtime);
    CommandResult result = body(**held);
    publish_view(call.state.runtime, **held);
    return result;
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
    return with_runtime(call, [&](PlcRuntime& plc) -> CommandResult {
        auto outcome = plc.step_instruction();
        if (!outcome) return std::unexpected(outcome.error());
        json_io::Value result = to_json(DebugStepResult{outcome_text(*outcome), current_line(plc)});
        call.state.runtime.events->in_order([&] {
            emit_watch(call.events, plc);
            call.events.emit("breakpoint-hit", result);
        });
        return result;
    });
}

CommandResult continue_execution(const CommandCall& call) {
    return with_runtime(call, [&](PlcRuntime& plc) -> CommandResult {
        auto outcome = plc.continue_from_breakpoint();
        if (!outcome) return std::unexpected(outcome.error());
        auto line = current_line(plc);
        call.state.runtime.events->in_order([&] {
            emit_watch(call.events, plc);
            if (outcome->kind() == zq_plc_runtime::vm::ExecutionState::Kind::Breakpoint) {
                call.events.emit("breakpoint-hit", to_json(DebugStepResult{"paused", line}));
            }
        });
        return to_json(DebugStepResult{outcome_text(*outcome), line});
    });
}

CommandResult get_current_pc_line(const CommandCall& call) {
    auto line = state::latest_view(call.state.runtime)->pc_line;
    return line ? json_io::Value(*line) : json_io::Value(nullptr);
}

}  // namespace tandrel_plc_lib::commands::runtime
