#pragma once
// Local run, single scan and debugging commands, and the scan task that plc_run starts.

#include "tandrel_plc_lib/dispatcher.hpp"

namespace tandrel_plc_lib::commands::runtime {

void register_commands(Dispatcher& dispatcher);

}  // namespace tandrel_plc_lib::commands::runtime
