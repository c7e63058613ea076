#pragma once
// A client of the runtime service plc_runtime.PlcRuntime over plain HTTP/2 (no TLS): one call per
// service operation, each answering the decoded reply as it is or the failed call's status.
//
//   auto client = zq_grpc::client::PlcRuntimeClient::connect("http://10.0.0.5:50051");
//   if (!client) report(client.error());              // transport error
//   auto state = client->start(R"({"scan_cycle_ms":10})");
//   if (!state) report(state.error());                // e.g. "UNAVAILABLE: ..."
//
// Copies share one channel and connection; calls may run on several threads at once.

#include <zq_grpc/pb.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace zq_grpc::client {

struct ChannelSettings {
    // For opening the connection.
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(5);
    // For each call, from sending the request to receiving the reply.
    std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
};

class PlcRuntimeClient {
  public:
    template <typename Reply>
    using Result = std::expected<Reply, std::string>;

    // Opens a new connection to "http://host[:port]" and waits until it is up; a refused
    // connection fails at once. Each client has a connection of its own, never shared with
    // another client for the same address.
    static Result<PlcRuntimeClient> connect(std::string_view address,
                                            ChannelSettings settings = {});

    Result<pb::DeployResponse> deploy(pb::Bytes bytecode, std::string io_config_json) const;
    Result<pb::RuntimeState> start(std::string config_json) const;
    Result<pb::RuntimeState> stop() const;
    Result<pb::RuntimeState> step() const;
    Result<pb::ForceResponse> force_variable(std::string name, pb::VariableValue value) const;
    Result<pb::ForceResponse> force_bool(std::string name, bool value) const;
    Result<pb::ForceResponse> force_dint(std::string name, std::int32_t value) const;
    Result<pb::ForceResponse> force_string(std::string name, std::string value) const;
    Result<pb::ForceResponse> unforce(std::string name) const;

    struct Channel;

  private:
    explicit PlcRuntimeClient(std::shared_ptr<const Channel> channel)
        : channel_(std::move(channel)) {}

    std::shared_ptr<const Channel> channel_;
};

// The gRPC target for an address "http://host[:port]" (port 80 when absent; an IPv6 host in
// brackets). Anything else, a host:port without a scheme included, is refused with a reason.
std::expected<std::string, std::string> grpc_target(std::string_view address);

}  // namespace zq_grpc::client
