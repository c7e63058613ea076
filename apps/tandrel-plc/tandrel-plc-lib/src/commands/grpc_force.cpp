// Forces on the runtime service: the JSON value becomes the same value a local force would use
// (BOOL, DINT, REAL or STRING), sent as the matching member.

#include "tandrel_plc_lib/commands/grpc_target.hpp"
#include "tandrel_plc_lib/commands/watch.hpp"

#include <fmt/format.h>

namespace tandrel_plc_lib::commands::target {

using zq_grpc::client::PlcRuntimeClient;
using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

namespace {

PlcRuntimeClient::Result<zq_grpc::pb::ForceResponse> send_force(const PlcRuntimeClient& client,
                                                                std::string name,
                                                                const PlcValue& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return client.force_bool(std::move(name), value.as_bool());
        case ValueKind::Real:
            return client.force_variable(std::move(name),
                                         zq_grpc::pb::VariableValue::real(value.as_real()));
        case ValueKind::String:
            return client.force_string(std::move(name), std::string(value.text()));
        default:
            return client.force_dint(std::move(name), value.as_dint());
    }
}

// The service's answer: a failed call, a refusal (success false, its message as it is) or done.
std::expected<void, std::string> outcome(
    const PlcRuntimeClient::Result<zq_grpc::pb::ForceResponse>& reply, std::string_view what) {
    if (!reply) return std::unexpected(fmt::format("gRPC {} failed: {}", what, reply.error()));
    if (!reply->success) return std::unexpected(reply->error_message);
    return {};
}

}  // namespace

std::expected<void, std::string> force_via_grpc(const PlcRuntimeClient& client,
                                                std::string_view name,
                                                const json_io::Value& value) {
    return outcome(send_force(client, std::string(name), watch::json_to_force_value(value)),
                   "force");
}

std::expected<void, std::string> unforce_via_grpc(const PlcRuntimeClient& client,
                                                  std::string_view name) {
    return outcome(client.unforce(std::string(name)), "unforce");
}

}  // namespace tandrel_plc_lib::commands::target
