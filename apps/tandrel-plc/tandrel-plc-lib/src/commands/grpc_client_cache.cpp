// The client kept in the target state. Its address and the client itself are two handles; they
// are always taken together (address before client) so a reader never sees the address of one
// client beside another client.

#include "grpc_client_cache.hpp"

#include "tandrel_plc_lib/commands/grpc_target.hpp"

#include <fmt/format.h>

namespace tandrel_plc_lib::commands::target {

using zq_grpc::client::PlcRuntimeClient;

void cache_grpc_client(state::TargetState& target, const std::string& addr,
                       const PlcRuntimeClient& client) {
    auto cached_addr = target.grpc_addr->lock();
    auto cached_client = target.grpc_client->lock();
    *cached_addr = addr;
    *cached_client = std::make_shared<PlcRuntimeClient>(client);
}

std::expected<PlcRuntimeClient, std::string> grpc_client_for(state::TargetState& target,
                                                             std::string_view addr) {
    {
        auto cached_addr = target.grpc_addr->lock();
        if (*cached_addr == addr) {
            auto cached_client = target.grpc_client->lock();
            if (*cached_client) return **cached_client;
        }
    }
    auto client = PlcRuntimeClient::connect(addr);
    if (!client) return std::unexpected(fmt::format("gRPC connect failed: {}", client.error()));
    cache_grpc_client(target, std::string(addr), *client);
    target.connected->store(true);
    return client;
}

}  // namespace tandrel_plc_lib::commands::target
