/*
 * Fills a dispatcher by passing it to the registration function of one command group after
 * another. No handler is defined here, so a new group has to be added to this list before its
 * commands can be called through the dispatcher.
 */
#include "tandrel_plc_lib/backend.hpp"
#include "tandrel_plc_lib/commands/ai.hpp"
#include "tandrel_plc_lib/commands/compile_commands.hpp"
#include "tandrel_plc_lib/commands/files.hpp"
#include "tandrel_plc_lib/commands/grpc_target.hpp"
#include "tandrel_plc_lib/commands/io_commands.hpp"
#include "tandrel_plc_lib/commands/registry.hpp"
#include "tandrel_plc_lib/commands/runtime_commands.hpp"
#include "tandrel_plc_lib/commands/target_commands.hpp"
#include "tandrel_plc_lib/commands/target_discovery.hpp"
#include "tandrel_plc_lib/commands/watch.hpp"

namespace tandrel_plc_lib {

void register_commands(Dispatcher& dispatcher) {
    commands::register_state_commands(dispatcher);
    commands::compile::register_commands(dispatcher);
    commands::files::register_commands(dispatcher);
    commands::runtime::register_commands(dispatcher);
    commands::watch::register_commands(dispatcher);
    // The target namespace registers in three parts, gRPC, general and discovery; dropping one
    // call loses only that part's commands.
    commands::target::register_grpc_commands(dispatcher);
    commands::target::register_commands(dispatcher);
    commands::target::register_discovery_commands(dispatcher);
    commands::io::register_commands(dispatcher);
    commands::ai::register_commands(dispatcher);
}

}  // namespace tandrel_plc_lib
