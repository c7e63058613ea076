#pragma once
// What the reading commands answer about the local runtime: its state, statistics, watch
// records, breakpoints and position as they stood when the last cycle or command that changed
// them ended. Whoever holds the runtime lock publishes after a change; readers never take that
// lock, so a long or endless scan cannot keep them waiting.
//
//   publish_view(state.runtime, runtime);                 // under the runtime lock
//   auto view = latest_view(state.runtime);               // at any time, from any thread

#include "tandrel_plc_lib/commands/runtime.hpp"
#include "tandrel_plc_lib/state.hpp"

#include <zq_plc_runtime/memory.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tandrel_plc_lib::state {

struct RuntimeView {
    // The runtime's own state text and statistics; "stopped" and zeros while there is none.
    commands::runtime::RuntimeStateInfo info{"stopped", 0, 0, 0, 0, std::nullopt, {}};
    std::vector<zq_plc_runtime::WatchedVariable> watch;
    std::vector<std::uint32_t> breakpoints;  // ascending
    std::optional<std::uint32_t> pc_line;
};

// Publishes the runtime as it stands, with watch records already taken of it.
void publish_view(const RuntimeState& state, const zq_plc_runtime::PlcRuntime& runtime,
                  std::vector<zq_plc_runtime::WatchedVariable> watch);
void publish_view(const RuntimeState& state, const zq_plc_runtime::PlcRuntime& runtime);

// Never null.
std::shared_ptr<const RuntimeView> latest_view(const RuntimeState& state);

}  // namespace tandrel_plc_lib::state
