#pragma once
// The field I/O driver interface and its factory.
//
//   auto driver = create_driver("modbus", "10.0.0.5", 502, 1, 0, 0, "", "", "");
//   if (!driver) show(driver.error().message);          // e.g. "Modbus connect: ..."
//   auto values = (*driver)->read_inputs(std::vector{IoAddress{.index = 5,
//                                                               .area = IoArea::Memory}});
//
// Drivers are synchronous: every operation blocks until its network exchange ends, each bounded
// by the driver's own time limits. A driver is not internally synchronised; its owner serialises
// the calls, possibly from different threads.

#include <zq_plc_types/value.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq_plc_runtime::io_manager {

enum class IoArea : std::uint8_t { Input, Output, Memory };

// 1, 8, 16 or 32 bits.
enum class IoSize : std::uint8_t { Bit, Byte, Word, DoubleWord };

struct IoAddress {
    std::optional<std::uint8_t> bit{};  // bit inside the element; absent for whole-element access
    std::size_t index = 0;              // element or byte index inside the area
    IoArea area = IoArea::Input;
    IoSize size = IoSize::Word;

    bool operator==(const IoAddress&) const = default;
};

// Shown by its message alone.
struct IoError {
    std::string message;

    bool operator==(const IoError&) const = default;
};

using IoOutput = std::pair<IoAddress, zq_plc_types::PlcValue>;

class IoDriver {
  public:
    virtual ~IoDriver() = default;

    // One value per address, in address order.
    virtual std::expected<std::vector<zq_plc_types::PlcValue>, IoError> read_inputs(
        std::span<const IoAddress> addresses) = 0;
    virtual std::expected<void, IoError> write_outputs(std::span<const IoOutput> outputs) = 0;
    // The protocol key: "modbus", "s7", "enip", "mqtt" or "opcua".
    virtual std::string_view name() const = 0;
    virtual bool is_connected() const = 0;
    // Closes the connection, swallowing any error; does nothing when there is none.
    virtual void disconnect() = 0;
};

// Builds the driver for the protocol key (matched exactly, case included) and connects it.
// An unknown key fails with "Unknown protocol: {key}" without touching the network; a failed
// connect returns the driver's connect message (e.g. "Modbus connect: ...").
std::expected<std::unique_ptr<IoDriver>, IoError> create_driver(
    std::string_view protocol, const std::string& host, std::uint16_t port, std::uint8_t unit_id,
    std::uint8_t rack, std::uint8_t slot, const std::string& opcua_endpoint_url,
    const std::string& mqtt_topic_prefix, const std::string& mqtt_client_id);

}  // namespace zq_plc_runtime::io_manager
