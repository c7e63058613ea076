#pragma once
// Local run, single scan and debugging commands, and the scan task that plc_run starts.

#include "tandrel_plc_lib/dispatcher.hpp"

namespace tandrel_plc_lib::commands::runtime {

CommandResult plc_run(const CommandCall& call);
CommandResult plc_stop(const CommandCall& call);
CommandResult plc_step(const CommandCall& call);
CommandResult get_runtime_state(const CommandCall& call);
CommandResult set_breakpoint(const CommandCall& call);
CommandResult clear_breakpoint(const CommandCall& call);
CommandResult get_breakpoints(const CommandCall& call);
CommandResult step_instruction(const CommandCall& call);
CommandResult continue_execution(const CommandCall& call);
CommandResult get_current_pc_line(const CommandCall& call);

}  // namespace tandrel_plc_lib::commands::runtime
