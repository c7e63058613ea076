/*
 * Builds the state that the command handlers share, and converts the kind of target to and from
 * its name in JSON. The parts sit behind shared pointers, so a copy of a part refers to the same
 * object as the original.
 */
#include "tandrel_plc_lib/state.hpp"

#include "tandrel_plc_lib/runtime_events.hpp"
#include "tandrel_plc_lib/runtime_view.hpp"

#include <zq_plc_runtime/io_manager.hpp>
#include <zq_plc_runtime/runtime.hpp>

namespace tandrel_plc_lib::state {

AppState make_app_state() {
    AppState state;
    state.compiler = make_shared_guarded<CompilerState>();
    state.compile_turns = std::make_shared<CompileTurns>(commands::compile::max_parallel_compiles);
    // The pointer inside the guard starts out null: there is no runtime yet, and code that takes
    // the lock must check for that.
    state.runtime.runtime = make_shared_guarded<std::unique_ptr<zq_plc_runtime::PlcRuntime>>();
    state.runtime.running = std::make_shared<std::atomic<bool>>(false);
    state.runtime.interrupt = std::make_shared<InterruptRequests>();
    // Starts with an empty view instead of null, so latest_view has something to return before the
    // first cycle is published.
    state.runtime.view =
        make_shared_guarded<std::shared_ptr<const RuntimeView>>(std::make_shared<RuntimeView>());
    state.runtime.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    state.runtime.module_version = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Constructing this starts its writer thread, which ends when the object is destroyed.
    state.runtime.events = std::make_shared<RuntimeEvents>();
    state.runtime.scan_load = std::make_shared<ScanLoad>();
    state.runtime.start_lateness = std::make_shared<ScanLoad>();
    state.io.driver = make_shared_guarded<std::unique_ptr<zq_plc_runtime::io_manager::IoDriver>>();
    state.io.config = make_shared_guarded<std::optional<commands::io::IoDriverConfig>>();
    state.io.mappings = make_shared_guarded<std::vector<commands::io::IoMapping>>();
    state.target.ip = make_shared_guarded<std::optional<std::string>>();
    state.target.connected = std::make_shared<std::atomic<bool>>(false);
    state.target.ws_sink = make_shared_guarded<std::shared_ptr<device_link::DeviceLinkWriter>>();
    state.target.kind = make_shared_guarded<TargetKind>(TargetKind::WebSocket);
    state.target.grpc_client =
        make_shared_guarded<std::shared_ptr<zq_grpc::client::PlcRuntimeClient>>();
    state.target.grpc_addr = make_shared_guarded<std::optional<std::string>>();
    state.target.link_generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    return state;
}

}  // namespace tandrel_plc_lib::state

namespace tandrel_plc_lib::state {

namespace {
// The order must follow the enum's values, since a name's index is cast to the kind and back:
// "Grpc" is index 1.
constexpr std::string_view target_kind_names[] = {"WebSocket", "Grpc"};
}

std::string_view to_string(TargetKind kind) {
    return target_kind_names[static_cast<std::size_t>(kind)];
}

json_io::Status read_value(const json_io::Value& v, TargetKind& out, json_io::Origin origin) {
    auto index = json_io::read_variant(v, origin, target_kind_names);
    // On an unknown name, out keeps its earlier value.
    if (!index) return std::unexpected(index.error());
    out = static_cast<TargetKind>(*index);
    return {};
}

}  // namespace tandrel_plc_lib::state
