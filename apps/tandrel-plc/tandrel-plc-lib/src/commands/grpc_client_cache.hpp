#pragma once

#include "tandrel_plc_lib/state.hpp"

#include <zq_grpc/client.hpp>

#include <string>

namespace tandrel_plc_lib::commands::target {

// Replaces the cached address and client together, holding both locks.
void cache_grpc_client(state::TargetState& target, const std::string& addr,
                       const zq_grpc::client::PlcRuntimeClient& client);

}  // namespace tandrel_plc_lib::commands::target
