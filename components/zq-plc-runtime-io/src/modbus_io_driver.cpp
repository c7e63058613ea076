#include "zq_plc_runtime/modbus_io_driver.hpp"

#include <fmt/format.h>
#include <zq_protocol/error.hpp>

namespace zq_plc_runtime::io_manager {
namespace {

using zq_modbus::ModbusValue;
using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

// Memory words live in the holding registers above the outputs.
constexpr std::size_t memory_offset = 1000;

ModbusValue to_modbus(const PlcValue& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return static_cast<std::uint16_t>(value.as_bool());
        case ValueKind::Byte:
            return std::uint16_t{value.as_byte()};
        case ValueKind::Word:
            return value.as_word();
        case ValueKind::Int:
            return value.as_int();
        case ValueKind::Dint:
            return value.as_dint();
        case ValueKind::Real:
            return value.as_real();
        default:
            return std::uint16_t{0};  // no register form: written as zero
    }
}

}  // namespace

ModbusIoDriver::ModbusIoDriver(std::string host, std::uint16_t port, std::uint8_t unit_id,
                               ModbusTimeouts timeouts)
    : host_(std::move(host)), port_(port), unit_id_(unit_id), timeouts_(timeouts) {}

std::expected<void, IoError> ModbusIoDriver::connect() {
    zq_modbus::ModbusConfig config{
        host_, port_, unit_id_, zq_modbus::WordOrder::ABCD, timeouts_.connect, timeouts_.request};
    auto client = zq_modbus::ModbusClient::connect(config);
    if (!client) return std::unexpected(IoError{fmt::format("Modbus connect: {}", client.error())});
    client_ = std::move(*client);
    return {};
}

zq_modbus::ModbusTag ModbusIoDriver::io_to_tag(const IoAddress& address) {
    std::size_t register_address =
        address.area == IoArea::Memory ? address.index + memory_offset : address.index;
    return {.name = "",
            .register_type = address.area == IoArea::Input ? "input" : "holding",
            .scale = 1.0,
            .address = static_cast<std::uint16_t>(register_address),
            .data_type = address.size == IoSize::DoubleWord ? zq_modbus::ModbusDataType::Int32
                                                            : zq_modbus::ModbusDataType::UInt16};
}

std::expected<std::vector<PlcValue>, IoError> ModbusIoDriver::read_inputs(
    std::span<const IoAddress> addresses) {
    if (!client_) return std::vector<PlcValue>(addresses.size(), PlcValue::dint(0));
    std::vector<zq_modbus::ModbusTag> tags;
    tags.reserve(addresses.size());
    for (const auto& address : addresses) tags.push_back(io_to_tag(address));
    std::vector<PlcValue> values;
    values.reserve(addresses.size());
    for (const auto& value : client_->read(tags)) {
        values.push_back(PlcValue::real(static_cast<float>(zq_modbus::types::widen(value))));
    }
    return values;
}

std::expected<void, IoError> ModbusIoDriver::write_outputs(std::span<const IoOutput> outputs) {
    if (!client_) return {};
    for (const auto& [address, value] : outputs) {
        auto written = client_->write(io_to_tag(address), to_modbus(value));
        if (!written) {
            return std::unexpected(IoError{fmt::format("Modbus write: {}", written.error())});
        }
    }
    return {};
}

void ModbusIoDriver::disconnect() {
    if (!client_) return;
    auto client = std::move(*client_);
    client_.reset();
    (void)client.disconnect();  // the connection is gone either way
}

}  // namespace zq_plc_runtime::io_manager
