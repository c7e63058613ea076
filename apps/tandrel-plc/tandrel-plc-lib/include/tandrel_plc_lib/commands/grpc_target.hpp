#pragma once
// The runtime service as a target: deploy, run control, the cached client the force commands
// reuse, and the force and unforce calls on it.

#include "tandrel_plc_lib/commands/deploy_records.hpp"
#include "tandrel_plc_lib/dispatcher.hpp"
#include "tandrel_plc_lib/state.hpp"

#include <json_io/value.hpp>
#include <zq_grpc/client.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel_plc_lib::commands::target {

// The cached client while it was opened for exactly this address, otherwise a newly connected
// one, which is then cached with its address and marks the target connected.
// Fails with "gRPC connect failed: {}".
std::expected<zq_grpc::client::PlcRuntimeClient, std::string> grpc_client_for(
    state::TargetState& target, std::string_view addr);

// {"io_mappings":[{"address":..,"connection_json":..,"driver":..,"variable_name":..},...]}
std::string grpc_io_config_json(const std::vector<FrontendIoMapping>& rows);

// A force by the JSON value's kind (boolean, integer as DINT, large or fractional number as
// REAL, text; anything else DINT 0) and an unforce. A failed call gives "gRPC force failed: {}"
// / "gRPC unforce failed: {}"; a reply with success false gives its error_message.
std::expected<void, std::string> force_via_grpc(const zq_grpc::client::PlcRuntimeClient& client,
                                                std::string_view name, const json_io::Value& value);
std::expected<void, std::string> unforce_via_grpc(const zq_grpc::client::PlcRuntimeClient& client,
                                                  std::string_view name);

CommandResult deploy_via_grpc(const CommandCall& call);
CommandResult grpc_start(const CommandCall& call);
CommandResult grpc_stop(const CommandCall& call);
CommandResult grpc_step(const CommandCall& call);

}  // namespace tandrel_plc_lib::commands::target
