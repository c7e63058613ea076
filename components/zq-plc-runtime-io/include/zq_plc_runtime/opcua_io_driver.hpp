#pragma once
// The OPC UA driver: every address is a string node in namespace 2 named after its area and
// index ("ns=2;s=Memory.7", a bit "ns=2;s=Output.12.3"). A read of any number of addresses is
// one Read request; each written pair is one Write request, its number sent as a Double.

#include "zq_plc_runtime/io_manager.hpp"

#include <zq_opcua/opcua_client.hpp>

#include <optional>
#include <string>

namespace zq_plc_runtime::io_opcua {

using io_manager::IoAddress;
using io_manager::IoError;
using io_manager::IoOutput;

class OpcUaIoDriver final : public io_manager::IoDriver {
  public:
    explicit OpcUaIoDriver(std::string endpoint_url);

    // The endpoint a driver without one of its own connects to: "opc.tcp://{host}:{port}/",
    // an IPv6 host in brackets.
    static std::string default_endpoint_url(const std::string& host, std::uint16_t port);

    // Security None, anonymous; "OPC-UA connect: {}" with the client's error.
    std::expected<void, IoError> connect();

    std::expected<std::vector<zq_plc_types::PlcValue>, IoError> read_inputs(
        std::span<const IoAddress> addresses) override;
    // One request per pair; the first failure ends the call.
    std::expected<void, IoError> write_outputs(std::span<const IoOutput> outputs) override;
    std::string_view name() const override { return "opcua"; }
    bool is_connected() const override { return client_ && client_->session().has_value(); }
    void disconnect() override;

    static zq_opcua::types::OpcUaNode io_to_node(const IoAddress& address);

  private:
    std::string endpoint_url_;
    std::optional<zq_opcua::opcua_client::OpcUaProtocolClient> client_;
};

}  // namespace zq_plc_runtime::io_opcua
