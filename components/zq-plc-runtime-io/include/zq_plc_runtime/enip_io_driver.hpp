#pragma once
// The EtherNet/IP driver: every address names a controller tag ("I5", "O12", "M100", "I0_3"),
// read and written one element at a time with CIP Read Tag and Write Tag.

#include "zq_plc_runtime/io_manager.hpp"

#include <zq_enip/client.hpp>

#include <memory>
#include <string>

namespace zq_plc_runtime::io_enip {

using io_manager::IoAddress;
using io_manager::IoError;
using io_manager::IoOutput;

class EnipIoDriver final : public io_manager::IoDriver {
  public:
    EnipIoDriver(std::string host, std::uint16_t port);

    // "EtherNet/IP connect: {}" with the client's error.
    std::expected<void, IoError> connect();

    std::expected<std::vector<zq_plc_types::PlcValue>, IoError> read_inputs(
        std::span<const IoAddress> addresses) override;
    // One write per pair; the first failure ends the call, earlier pairs stay written.
    std::expected<void, IoError> write_outputs(std::span<const IoOutput> outputs) override;
    std::string_view name() const override { return "enip"; }
    bool is_connected() const override { return client_ != nullptr; }
    void disconnect() override;

    static std::string tag_name(const IoAddress& address);

  private:
    std::string host_;
    std::uint16_t port_;
    std::unique_ptr<zq_enip::client::EnipClient> client_;
};

}  // namespace zq_plc_runtime::io_enip
