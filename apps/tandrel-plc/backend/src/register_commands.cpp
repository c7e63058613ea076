#include "tandrel_plc_lib/backend.hpp"
#include "tandrel_plc_lib/commands/registry.hpp"

namespace tandrel_plc_lib {

void register_commands(Dispatcher& dispatcher) {
    commands::register_state_commands(dispatcher);
}

}  // namespace tandrel_plc_lib
