#pragma once
// The device link commands: connect, disconnect, remote run control and breakpoints, status, and
// the reader task that turns the device's frames into the interface's events.

#include "tandrel_plc_lib/dispatcher.hpp"

#include <json_io/read.hpp>

#include <cstdint>
#include <string>

namespace tandrel_plc_lib::commands::target {

// What a device answers on /api/state.
struct RemoteState {
    std::string state;
    std::uint64_t cycle_count = 0;
};

json_io::Status read_value(const json_io::Value& v, RemoteState& out, json_io::Origin origin);

CommandResult target_connect(const CommandCall& call);
CommandResult target_disconnect(const CommandCall& call);
CommandResult target_status(const CommandCall& call);
CommandResult target_start(const CommandCall& call);
CommandResult target_stop(const CommandCall& call);
CommandResult target_step(const CommandCall& call);
CommandResult set_remote_breakpoint(const CommandCall& call);
CommandResult clear_remote_breakpoint(const CommandCall& call);

}  // namespace tandrel_plc_lib::commands::target
