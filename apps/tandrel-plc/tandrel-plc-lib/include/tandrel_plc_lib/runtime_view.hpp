#pragma once
// What the reading commands answer about the local runtime: its state, statistics, watch
// records, breakpoints and position as they stood when the last cycle or command that changed
// them ended. Whoever holds the runtime lock publishes after a change; readers never take that
// lock, so a long or endless scan cannot keep them waiting.
//
//   publish_view(state.runtime, runtime);                 // under the runtime lock
//   auto view = latest_view(state.runtime);               // at any time, from any thread
//
// A view holds values, not texts (watch_list.hpp), so that publishing after every cycle stays
// cheap for the scan thread.

#include "tandrel_plc_lib/commands/runtime.hpp"
#include "tandrel_plc_lib/state.hpp"
#include "tandrel_plc_lib/watch_list.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel_plc_lib::state {

struct RuntimeView {
    // The runtime's own state text and statistics; "stopped" and zeros while there is none.
    commands::runtime::RuntimeStateInfo info{"stopped", 0, 0, 0, 0, std::nullopt, {}};
    WatchList watch;
    std::vector<std::uint32_t> breakpoints;  // ascending
    std::optional<std::uint32_t> pc_line;
};

// Publishes the runtime as it stands and answers what it published; `layout` is the runtime's,
// kept by a caller that publishes often (take_watch_layout).
std::shared_ptr<const RuntimeView> publish_view(const RuntimeState& state,
                                                const zq_plc_runtime::PlcRuntime& runtime,
                                                std::shared_ptr<const WatchLayout> layout);
std::shared_ptr<const RuntimeView> publish_view(const RuntimeState& state,
                                                const zq_plc_runtime::PlcRuntime& runtime);

// Never null.
std::shared_ptr<const RuntimeView> latest_view(const RuntimeState& state);

}  // namespace tandrel_plc_lib::state
