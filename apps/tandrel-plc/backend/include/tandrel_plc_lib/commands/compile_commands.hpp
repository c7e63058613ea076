#pragma once
// compile_source and get_diagnostics.

#include "tandrel_plc_lib/dispatcher.hpp"

namespace tandrel_plc_lib::commands::compile {

void register_commands(Dispatcher& dispatcher);

}  // namespace tandrel_plc_lib::commands::compile
