/*
 * Copies what the page may ask about a runtime into a snapshot and stores it behind a lock of its
 * own. Readers take it with latest_view and need not touch the runtime.
 */
#include "tandrel_plc_lib/runtime_view.hpp"

#include <zq_plc_runtime/runtime.hpp>

namespace tandrel_plc_lib::state {

std::shared_ptr<const RuntimeView> publish_view(const RuntimeState& state,
                                                const zq_plc_runtime::PlcRuntime& runtime,
                                                std::shared_ptr<const WatchLayout> layout) {
    // Filled in completely before it is stored, and reachable only as const afterwards, so the
    // lock is held just for swapping the pointer.
    auto view = std::make_shared<RuntimeView>();
    const auto& own = runtime.state();
    const auto& stats = runtime.statistics();
    view->info.state = std::string(own.text());
    view->info.cycle_count = stats.cycle_count;
    view->info.last_cycle_ms = stats.last_cycle_ms;
    view->info.avg_cycle_ms = stats.avg_cycle_ms;
    view->info.max_cycle_ms = stats.max_cycle_ms;
    view->info.cycle_history = stats.cycle_history;
    if (own.kind() == zq_plc_runtime::types::RuntimeState::Kind::Error) {
        view->info.error_message = own.error_message();
    }
    view->watch = take_watch_list(runtime, std::move(layout));
    for (std::size_t line : runtime.get_breakpoint_lines()) {
        view->breakpoints.push_back(static_cast<std::uint32_t>(line));
    }
    if (auto line = runtime.current_pc_line()) view->pc_line = static_cast<std::uint32_t>(*line);
    *state.view->lock() = view;
    return view;
}

// Works out the watch layout anew on each call; a caller that already holds one passes it to the
// overload above.
std::shared_ptr<const RuntimeView> publish_view(const RuntimeState& state,
                                                const zq_plc_runtime::PlcRuntime& runtime) {
    return publish_view(state, runtime, take_watch_layout(runtime));
}

std::shared_ptr<const RuntimeView> latest_view(const RuntimeState& state) {
    // Returns a counted pointer, so the snapshot outlives the publishing of a newer one.
    return *state.view->lock();
}

}  // namespace tandrel_plc_lib::state
