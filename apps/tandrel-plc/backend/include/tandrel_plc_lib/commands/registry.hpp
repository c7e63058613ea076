#pragma once
// Each group of commands installs its handlers into the dispatcher.

#include "tandrel_plc_lib/dispatcher.hpp"

namespace tandrel_plc_lib::commands {

void register_state_commands(Dispatcher& dispatcher);

}  // namespace tandrel_plc_lib::commands
