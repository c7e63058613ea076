#pragma once
// Commands that only read or set one field of the state.

#include "tandrel_plc_lib/dispatcher.hpp"

namespace tandrel_plc_lib::commands {

CommandResult get_diagnostics(const CommandCall& call);
CommandResult get_io_mappings(const CommandCall& call);
CommandResult get_target_kind(const CommandCall& call);
CommandResult set_target_kind(const CommandCall& call);

}  // namespace tandrel_plc_lib::commands
