// Deploy to a runtime service and its run control. No lock is held across a network call.

#include "grpc_client_cache.hpp"
#include "tandrel_plc_lib/commands/grpc_target.hpp"

#include <fmt/format.h>
#include <json_io/write.hpp>
#include <zq_plc_types/fixed_width.hpp>

#include <string>
#include <tuple>
#include <vector>

namespace tandrel_plc_lib::commands::target {

using zq_grpc::client::PlcRuntimeClient;

// Two members change their name on the way out: protocol_address is sent as "connection_json" and
// driver_id as "driver". The protocol address is written as a JSON string, so any quotes inside it
// are escaped and it is not nested as an object. Without rows the result is still an object,
// {"io_mappings":[]}.
std::string grpc_io_config_json(const std::vector<FrontendIoMapping>& rows) {
    std::string out;
    json_io::Writer w(out);
    w.begin_object();
    w.key("io_mappings");
    w.begin_array();
    for (const FrontendIoMapping& row : rows) {
        w.begin_object();
        w.key("address");
        w.string(row.address);
        w.key("connection_json");
        w.string(row.protocol_address);
        w.key("driver");
        w.string(row.driver_id);
        w.key("variable_name");
        w.string(row.variable);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return out;
}

namespace {

struct DeployArgs {
    std::string addr;
    std::vector<FrontendIoMapping> io_mappings;
};

// Only the address must be given; a call without "ioMappings" deploys with an empty list of rows.
constexpr std::tuple deploy_args{json_io::required("addr", &DeployArgs::addr),
                                 json_io::optional("ioMappings", &DeployArgs::io_mappings)};

struct AddressArgs {
    std::string addr;
};

constexpr std::tuple address_args{json_io::required("addr", &AddressArgs::addr)};

struct StartArgs {
    std::uint32_t cycle_ms = 0;
    std::string addr;
};

constexpr std::tuple start_args{json_io::required("cycleMs", &StartArgs::cycle_ms),
                                json_io::required("addr", &StartArgs::addr)};

// grpc_start, grpc_stop and grpc_step: one call on the client for `addr`, answered by the
// reply's status as decimal text.
template <typename Run>
CommandResult run_control(const CommandCall& call, std::string_view addr, std::string_view what,
                          Run run) {
    // A cached client for the same address is reused; otherwise a new one is connected, cached and
    // marked as connected before `run` is called. A control call that then fails therefore leaves
    // that client in the cache.
    auto client = grpc_client_for(call.state.target, addr);
    if (!client) return std::unexpected(client.error());
    auto reply = run(*client);
    if (!reply) return std::unexpected(fmt::format("gRPC {} failed: {}", what, reply.error()));
    // A status of 2 is answered as the string "2", not as a number.
    return std::to_string(reply->status);
}

}  // namespace

CommandResult deploy_via_grpc(const CommandCall& call) {
    auto args = call.arguments(deploy_args);
    if (!args) return std::unexpected(args.error());
    const std::string& addr = args->addr;
    const std::vector<FrontendIoMapping>& rows = args->io_mappings;

    // The module is copied in this one statement, and the compiler lock is released at its end, so
    // serializing and sending work on a copy while other commands can go on using the compiler.
    std::optional<zq_plc_types::CompiledModule> module = call.state.compiler->lock()->module;
    // Checked before the mappings are replaced, so a deploy without a build changes nothing. Past
    // this point the new mappings stay in the state even if connecting or deploying fails.
    if (!module) return std::unexpected("No compiled program. Build first.");
    *call.state.io.mappings->lock() = frontend_cache(rows);
    zq_grpc::pb::Bytes bytecode = zq_plc_types::serialize_fixed_width(*module);
    // The size is taken now because the bytes are moved into the deploy call below.
    const std::uint64_t byte_count = bytecode.size();

    // A deploy opens its own connection and does not look in the cache; the cached client is
    // replaced only once the service has accepted the program.
    auto client = PlcRuntimeClient::connect(addr);
    if (!client) {
        return std::unexpected(
            fmt::format("gRPC connection to {} failed: {}", addr, client.error()));
    }
    auto reply = client->deploy(std::move(bytecode), grpc_io_config_json(rows));
    if (!reply) return std::unexpected(fmt::format("gRPC deploy failed: {}", reply.error()));

    // A refusal by the service is not a command error: the target state stays as it was, and the
    // answer carries success false with the service's message.
    if (reply->success) {
        state::TargetState& target = call.state.target;
        *target.ip->lock() = addr;
        *target.kind->lock() = state::TargetKind::Grpc;
        // Each lock above ends with its own statement, so none is held while this call takes the
        // address and client locks. The connected flag is set last, after the address, kind and
        // client are in place.
        cache_grpc_client(target, addr, *client);
        target.connected->store(true);
    }
    return to_json(DeployResult{
        reply->success, reply->error_message.empty() ? "Deployed via gRPC" : reply->error_message,
        byte_count});
}

CommandResult grpc_start(const CommandCall& call) {
    auto args = call.arguments(start_args);
    if (!args) return std::unexpected(args.error());
    return run_control(call, args->addr, "start", [&](const PlcRuntimeClient& client) {
        // The doubled braces are literal ones for fmt, so a cycle of 10 sends
        // {"scan_cycle_ms":10}. Capturing `args` by reference works because run_control calls the
        // lambda before it returns.
        return client.start(fmt::format(R"({{"scan_cycle_ms":{}}})", args->cycle_ms));
    });
}

CommandResult grpc_stop(const CommandCall& call) {
    auto args = call.arguments(address_args);
    if (!args) return std::unexpected(args.error());
    return run_control(call, args->addr, "stop",
                       [](const PlcRuntimeClient& client) { return client.stop(); });
}

CommandResult grpc_step(const CommandCall& call) {
    auto args = call.arguments(address_args);
    if (!args) return std::unexpected(args.error());
    return run_control(call, args->addr, "step",
                       [](const PlcRuntimeClient& client) { return client.step(); });
}

}  // namespace tandrel_plc_lib::commands::target
