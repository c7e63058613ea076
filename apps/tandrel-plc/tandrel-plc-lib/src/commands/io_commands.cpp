/*
 * Runs the I/O driver commands: putting a driver in place, dropping it, reporting its status, and
 * testing one word by reading or writing it. The held driver and its stored configuration are
 * shared state, and a command that needs both locks the driver first, an order that must be kept
 * to avoid a deadlock. Device calls are made under the driver lock, so these commands wait for one
 * another. Driver failures are reported inside a normal answer, while arguments that cannot be
 * read fail the command itself.
 */
#include "tandrel_plc_lib/commands/io_commands.hpp"

#include "tandrel_plc_lib/commands/io.hpp"
#include "tandrel_plc_lib/state.hpp"

#include <json_io/number_text.hpp>
#include <zq_plc_runtime/io_manager.hpp>
#include <zq_plc_types/value_format.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>

namespace tandrel_plc_lib::commands::io {
namespace {

using zq_plc_runtime::io_manager::IoAddress;
using zq_plc_runtime::io_manager::IoArea;
using zq_plc_runtime::io_manager::IoDriver;
using zq_plc_runtime::io_manager::IoOutput;
using zq_plc_runtime::io_manager::IoSize;
using zq_plc_types::PlcValue;

constexpr const char* not_connected = "Not connected to any device";

// The status reported when no driver is held and nothing is stored.
constexpr const char* default_protocol = "modbus";

// Both test commands address the user's number as one word of the memory area.
IoAddress test_address(std::uint16_t address) {
    return IoAddress{
        .bit = std::nullopt, .index = address, .area = IoArea::Memory, .size = IoSize::Word};
}

// Cut toward zero and held inside the 32-bit range; not a number writes 0.
std::int32_t to_dint(double value) {
    // Must come first: every comparison with NaN is false, so it would pass both range checks and
    // reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    // Casting a double outside the target range is undefined, so the limits are applied before the
    // cast: 3e9 gives 2147483647, while -2.7 gives -2. Both limits are exact as doubles.
    if (value <= low) return std::numeric_limits<std::int32_t>::min();
    if (value >= high) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

IoStatus status_of(const IoDriverConfig& config, bool connected, std::optional<std::string> error) {
    return IoStatus{.connected = connected,
                    .protocol = config.protocol,
                    .host = config.host,
                    .port = config.port,
                    .unit_id = config.unit_id,
                    .error = std::move(error)};
}

// The address is echoed so that the caller can match the failure to its request; the value stays
// empty.
IoReadResult failed_test(std::uint16_t address, std::string error) {
    return IoReadResult{
        .success = false, .address = address, .value = {}, .error = std::move(error)};
}

struct ConfigureArgs {
    IoDriverConfig config;
};

constexpr std::tuple configure_args{json_io::required("config", &ConfigureArgs::config)};

struct TestReadArgs {
    std::uint16_t address = 0;
};

constexpr std::tuple test_read_args{json_io::required("address", &TestReadArgs::address)};

struct TestWriteArgs {
    std::uint16_t address = 0;
    double value = 0;
};

constexpr std::tuple test_write_args{json_io::required("address", &TestWriteArgs::address),
                                     json_io::required("value", &TestWriteArgs::value)};

}  // namespace

// The driver lock is held across the old driver's disconnect and the new one's connect, so other
// I/O commands wait for the outcome. A failed connect leaves nothing behind, whatever was held.
CommandResult configure_io_driver(const CommandCall& call) {
    // Arguments are read before any lock is taken or driver disconnected, so a malformed call
    // leaves the running driver alone.
    auto args = call.arguments(configure_args);
    if (!args) return std::unexpected(args.error());
    const IoDriverConfig& config = args->config;
    auto driver = call.state.io.driver->lock();
    if (*driver) (*driver)->disconnect();
    // The old driver is already disconnected here, though its object is still held until it is
    // replaced or reset below.
    auto created = zq_plc_runtime::io_manager::create_driver(
        config.protocol, config.host, config.port, config.unit_id, config.s7_rack, config.s7_slot,
        config.opcua_endpoint_url, config.mqtt_topic_prefix, config.mqtt_client_id);
    if (!created) {
        driver->reset();
        // The stored configuration goes with the driver; otherwise a later status would show the
        // host and port of a driver that is no longer held.
        call.state.io.config->lock()->reset();
        return to_json(status_of(config, false, created.error().message));
    }
    // Asked before the driver is moved into the shared state, since `created` no longer owns it
    // afterwards.
    bool connected = (*created)->is_connected();
    *driver = std::move(*created);
    *call.state.io.config->lock() = config;
    return to_json(status_of(config, connected, std::nullopt));
}

CommandResult disconnect_io_driver(const CommandCall& call) {
    auto driver = call.state.io.driver->lock();
    IoDriverConfig shown;
    shown.protocol = default_protocol;
    // The configuration is copied so the answer can still show it after it is cleared. The guard
    // lives only for this if statement, so the lock is free again when the configuration is reset
    // further down.
    if (auto stored = call.state.io.config->lock(); *stored) shown = **stored;
    // Having no driver is not an error: the command then only clears the configuration and answers
    // as disconnected.
    if (*driver) {
        (*driver)->disconnect();
        driver->reset();
    }
    call.state.io.config->lock()->reset();
    return to_json(status_of(shown, false, std::nullopt));
}

CommandResult get_io_status(const CommandCall& call) {
    auto driver = call.state.io.driver->lock();
    auto stored = call.state.io.config->lock();
    IoDriverConfig shown = stored->value_or(IoDriverConfig{});
    // The name comes from the driver itself and replaces the stored protocol, while host, port and
    // unit still come from the configuration, or from the record's defaults when none is stored.
    shown.protocol = *driver ? std::string((*driver)->name()) : default_protocol;
    return to_json(status_of(shown, *driver && (*driver)->is_connected(), std::nullopt));
}

CommandResult io_test_read(const CommandCall& call) {
    auto args = call.arguments(test_read_args);
    if (!args) return std::unexpected(args.error());
    const std::uint16_t address = args->address;
    auto driver = call.state.io.driver->lock();
    // A missing driver is told in the result with success false, so the command itself still
    // succeeds.
    if (!*driver) return to_json(failed_test(address, not_connected));
    // The driver takes a list, so the single address is wrapped in an array of one: a request for
    // 5 reads word 5 of the memory area.
    const std::array addresses{test_address(address)};
    auto values = (*driver)->read_inputs(addresses);
    if (!values) return to_json(failed_test(address, values.error().message));
    // A read can succeed without returning a value; the answer is then a success with empty text,
    // and front() is not called on an empty list.
    std::string shown =
        values->empty() ? std::string() : zq_plc_types::debug_string(values->front());
    return to_json(IoReadResult{
        .success = true, .address = address, .value = std::move(shown), .error = std::nullopt});
}

// The answer shows the number as requested, although the driver receives it cut to a DINT.
CommandResult io_test_write(const CommandCall& call) {
    auto args = call.arguments(test_write_args);
    if (!args) return std::unexpected(args.error());
    const std::uint16_t address = args->address;
    const double value = args->value;
    auto driver = call.state.io.driver->lock();
    if (!*driver) return to_json(failed_test(address, not_connected));
    // A request of 3.9 sends DINT 3, and 1e10 sends 2147483647, in both cases to a word address.
    const std::array outputs{IoOutput{test_address(address), PlcValue::dint(to_dint(value))}};
    auto written = (*driver)->write_outputs(outputs);
    if (!written) return to_json(failed_test(address, written.error().message));
    return to_json(IoReadResult{.success = true,
                                .address = address,
                                .value = json_io::plain_decimal_text(value),
                                .error = std::nullopt});
}

}  // namespace tandrel_plc_lib::commands::io
