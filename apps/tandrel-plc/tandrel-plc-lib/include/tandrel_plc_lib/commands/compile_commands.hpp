#pragma once
// compile_source; get_diagnostics is one of the state commands.

#include "tandrel_plc_lib/dispatcher.hpp"

namespace tandrel_plc_lib::commands::compile {

CommandResult compile_source(const CommandCall& call);

}  // namespace tandrel_plc_lib::commands::compile
