#pragma once
// The S7 driver: inputs, outputs and markers of one PLC over ISO-on-TCP. An address's index is
// the byte offset in its area and its size the element read or written; every exchange ends
// within the client's time limit.

#include "zq_plc_runtime/io_manager.hpp"

#include <zq_s7/client.hpp>

#include <optional>
#include <string>

namespace zq_plc_runtime::io_s7 {

using io_manager::IoAddress;
using io_manager::IoError;
using io_manager::IoOutput;

class S7IoDriver final : public io_manager::IoDriver {
  public:
    S7IoDriver(std::string host, std::uint16_t port, std::uint8_t rack, std::uint8_t slot);

    // "S7 connect: {}" with the client's error.
    std::expected<void, IoError> connect();

    // All addresses in one exchange; a reply cut short gives fewer values than addresses.
    std::expected<std::vector<zq_plc_types::PlcValue>, IoError> read_inputs(
        std::span<const IoAddress> addresses) override;
    // One exchange per pair; the first failure ends the call.
    std::expected<void, IoError> write_outputs(std::span<const IoOutput> outputs) override;
    std::string_view name() const override { return "s7"; }
    bool is_connected() const override { return client_.has_value(); }
    void disconnect() override;

    static zq_s7::types::S7Tag io_to_tag(const IoAddress& address);

  private:
    std::string host_;
    std::uint16_t port_;
    std::uint8_t rack_;
    std::uint8_t slot_;
    std::optional<zq_s7::client::S7Client> client_;
};

}  // namespace zq_plc_runtime::io_s7
