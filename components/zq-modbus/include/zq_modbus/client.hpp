#pragma once
// Modbus TCP client for one server and one unit identifier.
//
//   auto client = ModbusClient::connect({.host = "10.0.0.5", .port = 502, .unit_id = 1});
//   auto values = client->read(tags);     // one F64 per tag; NaN where a tag could not be read
//   auto written = client->write(tag, ModbusValue{std::int32_t{-5}});
//
// Every request is bounded by the request time-out; requests on one client are serialised, a
// read holding the connection across all its batches and a write across its coil fallback.

#include "zq_modbus/types.hpp"

#include <zq_protocol/error.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <span>
#include <vector>

namespace zq_modbus::client {

class ModbusClient {
  public:
    // Fails with InvalidConfig "Invalid address '{host}:{port}': invalid socket address syntax"
    // when the host is not a numeric address (names are not resolved), or with ConnectionFailed
    // and the system's text when no connection opens within the connect time-out. Sends nothing.
    static std::expected<ModbusClient, zq_protocol::ProtocolError> connect(
        const ModbusConfig& config);

    ModbusClient(ModbusClient&&) noexcept;
    ModbusClient& operator=(ModbusClient&&) noexcept;
    ~ModbusClient();

    // One ModbusValue F64 per tag, in tag order; never fails.
    std::vector<ModbusValue> read(std::span<const ModbusTag> tags);

    // Timeout "Write timeout for tag '{name}'"; WriteFailed "Device rejected write ({exception})
    // — device may not support writes"; WriteFailed with the transport or framing text.
    std::expected<void, zq_protocol::ProtocolError> write(const ModbusTag& tag,
                                                          const ModbusValue& value);

    // Closes the connection; a system error comes back as ProtocolViolation with its text.
    std::expected<void, zq_protocol::ProtocolError> disconnect();

    std::chrono::milliseconds request_timeout() const { return request_timeout_; }
    WordOrder word_order() const { return word_order_; }

  private:
    struct Context;
    ModbusClient(std::chrono::milliseconds request_timeout, std::unique_ptr<Context> context,
                 WordOrder word_order);

    std::chrono::milliseconds request_timeout_;
    std::unique_ptr<Context> context_;  // the connection under its mutex
    WordOrder word_order_;
};

}  // namespace zq_modbus::client

namespace zq_modbus {
using client::ModbusClient;
}  // namespace zq_modbus
