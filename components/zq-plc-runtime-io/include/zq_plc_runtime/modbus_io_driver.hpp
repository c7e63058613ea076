#pragma once
// The Modbus TCP driver: input words are input registers, output words holding registers, memory
// words holding registers from 1000 on; double words span two registers, high word first.
// Reads never fail (unreadable items are Real NaN); without a connection reads give Dint 0 per
// address and writes do nothing.

#include "zq_plc_runtime/io_manager.hpp"

#include <zq_modbus/client.hpp>

#include <chrono>
#include <optional>

namespace zq_plc_runtime::io_manager {

struct ModbusTimeouts {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds request{5000};  // of every single request
};

class ModbusIoDriver final : public IoDriver {
  public:
    ModbusIoDriver(std::string host, std::uint16_t port, std::uint8_t unit_id,
                   ModbusTimeouts timeouts = {});

    // "Modbus connect: {}" with the client's error.
    std::expected<void, IoError> connect();

    std::expected<std::vector<zq_plc_types::PlcValue>, IoError> read_inputs(
        std::span<const IoAddress> addresses) override;
    std::expected<void, IoError> write_outputs(std::span<const IoOutput> outputs) override;
    std::string_view name() const override { return "modbus"; }
    bool is_connected() const override { return client_.has_value(); }
    void disconnect() override;

    static zq_modbus::ModbusTag io_to_tag(const IoAddress& address);

  private:
    std::string host_;
    std::uint16_t port_;
    std::uint8_t unit_id_;
    ModbusTimeouts timeouts_;
    std::optional<zq_modbus::ModbusClient> client_;
};

}  // namespace zq_plc_runtime::io_manager
