#include "zq_plc_runtime/opcua_io_driver.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace zq_plc_runtime::io_opcua {
namespace {

using io_manager::IoArea;
using io_manager::IoSize;
using zq_opcua::types::OpcUaNode;
using zq_opcua::types::OpcUaValue;
using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

const IoError not_connected{"OPC-UA not connected"};

std::string_view area_name(IoArea area) {
    switch (area) {
        case IoArea::Input:
            return "Input";
        case IoArea::Output:
            return "Output";
        case IoArea::Memory:
            return "Memory";
    }
    return "Memory";
}

// Whole numbers keep their low 32 bits; anything else numeric becomes the nearest REAL.
PlcValue to_plc(const json_io::Value& value) {
    if (value.is_bool()) return PlcValue::boolean(value.as_bool());
    if (value.is_signed()) return PlcValue::dint(static_cast<std::int32_t>(value.as_signed()));
    if (value.is_unsigned()) {
        auto number = value.as_unsigned();
        if (number <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
            return PlcValue::dint(static_cast<std::int32_t>(number));
        }
        return PlcValue::real(static_cast<float>(number));
    }
    if (value.is_number()) return PlcValue::real(static_cast<float>(value.as_double()));
    return PlcValue::dint(0);
}

json_io::Value to_json(const PlcValue& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return value.as_bool();
        case ValueKind::Byte:
            return std::uint64_t{value.as_byte()};
        case ValueKind::Word:
            return std::uint64_t{value.as_word()};
        case ValueKind::Int:
            return std::int64_t{value.as_int()};
        case ValueKind::Dint:
            return std::int64_t{value.as_dint()};
        case ValueKind::Real:
            if (!std::isfinite(value.as_real())) return nullptr;
            return static_cast<double>(value.as_real());
        default:
            return nullptr;  // refused by the conversion to a Double
    }
}

}  // namespace

OpcUaIoDriver::OpcUaIoDriver(std::string endpoint_url) : endpoint_url_(std::move(endpoint_url)) {}

std::string OpcUaIoDriver::default_endpoint_url(const std::string& host, std::uint16_t port) {
    bool bare_ipv6 = host.find(':') != std::string::npos && !host.starts_with('[');
    return bare_ipv6 ? fmt::format("opc.tcp://[{}]:{}/", host, port)
                     : fmt::format("opc.tcp://{}:{}/", host, port);
}

std::expected<void, IoError> OpcUaIoDriver::connect() {
    zq_opcua::types::OpcUaConfig config;  // empty policy and mode: None; anonymous
    config.endpoint_url = endpoint_url_;
    zq_opcua::opcua_client::OpcUaProtocolClient client;
    auto connected = client.connect(config);
    if (!connected)
        return std::unexpected(IoError{fmt::format("OPC-UA connect: {}", connected.error())});
    client_.emplace(std::move(client));
    return {};
}

OpcUaNode OpcUaIoDriver::io_to_node(const IoAddress& address) {
    auto area = area_name(address.area);
    auto node_id = address.size == IoSize::Bit ? fmt::format("ns=2;s={}.{}.{}", area, address.index,
                                                             address.bit.value_or(0))
                                               : fmt::format("ns=2;s={}.{}", area, address.index);
    return {std::move(node_id), fmt::format("{}_{}", area, address.index), ""};
}

std::expected<std::vector<PlcValue>, IoError> OpcUaIoDriver::read_inputs(
    std::span<const IoAddress> addresses) {
    if (!client_) return std::unexpected(not_connected);
    std::vector<OpcUaNode> nodes;
    nodes.reserve(addresses.size());
    for (const auto& address : addresses) nodes.push_back(io_to_node(address));
    auto results = client_->read_tags(nodes);
    if (!results) return std::unexpected(IoError{fmt::format("OPC-UA read: {}", results.error())});
    std::vector<PlcValue> values;
    values.reserve(results->size());
    for (const auto& result : *results) values.push_back(to_plc(result.value));
    return values;
}

std::expected<void, IoError> OpcUaIoDriver::write_outputs(std::span<const IoOutput> outputs) {
    if (!client_) return std::unexpected(not_connected);
    for (const auto& [address, value] : outputs) {
        auto node = io_to_node(address);
        OpcUaValue carrier;
        carrier.node_id = node.node_id;
        carrier.display_name = node.display_name;
        carrier.value = to_json(value);
        if (auto written = client_->write_tag(node, carrier); !written) {
            return std::unexpected(IoError{fmt::format("OPC-UA write: {}", written.error())});
        }
    }
    return {};
}

void OpcUaIoDriver::disconnect() {
    if (!client_) return;
    (void)client_->disconnect();
    client_.reset();
}

}  // namespace zq_plc_runtime::io_opcua
