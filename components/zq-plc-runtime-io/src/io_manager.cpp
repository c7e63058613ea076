/*
 * Chooses a field I/O driver by its protocol key, fills in the defaults that protocol needs and
 * returns the driver already connected. Every branch builds its driver and passes it through the
 * same connect step, so a caller gets either a connected driver or an error, never an idle driver.
 */
#include "zq_plc_runtime/io_manager.hpp"

#include "zq_plc_runtime/enip_io_driver.hpp"
#include "zq_plc_runtime/io_mqtt.hpp"
#include "zq_plc_runtime/modbus_io_driver.hpp"
#include "zq_plc_runtime/opcua_io_driver.hpp"
#include "zq_plc_runtime/s7_io_driver.hpp"

#include <fmt/format.h>

namespace zq_plc_runtime::io_manager {
namespace {

using DriverResult = std::expected<std::unique_ptr<IoDriver>, IoError>;

// Connects a freshly built driver and hands it over, or drops it and returns the connect error.
template <typename Driver>
DriverResult connected(std::unique_ptr<Driver> driver) {
    // On failure the driver is destroyed on return, so only its error leaves this function.
    if (auto result = driver->connect(); !result) return std::unexpected(result.error());
    return driver;
}

}  // namespace

DriverResult create_driver(std::string_view protocol, const std::string& host, std::uint16_t port,
                           std::uint8_t unit_id, std::uint8_t rack, std::uint8_t slot,
                           const std::string& opcua_endpoint_url,
                           const std::string& mqtt_topic_prefix,
                           const std::string& mqtt_client_id) {
    if (protocol == "s7") {
        return connected(std::make_unique<io_s7::S7IoDriver>(host, port, rack, slot));
    }
    if (protocol == "mqtt") {
        auto client_id =
            mqtt_client_id.empty() ? io_mqtt::MqttIoDriver::default_client_id() : mqtt_client_id;
        return connected(std::make_unique<io_mqtt::MqttIoDriver>(host, port, std::move(client_id),
                                                                 mqtt_topic_prefix));
    }
    if (protocol == "enip") {
        // Port 0 means the usual EtherNet/IP port; the other protocols get the port exactly as
        // passed.
        const std::uint16_t enip_port = port == 0 ? 44818 : port;
        return connected(std::make_unique<io_enip::EnipIoDriver>(host, enip_port));
    }
    if (protocol == "opcua") {
        auto endpoint_url = opcua_endpoint_url.empty()
                                ? io_opcua::OpcUaIoDriver::default_endpoint_url(host, port)
                                : opcua_endpoint_url;
        return connected(std::make_unique<io_opcua::OpcUaIoDriver>(std::move(endpoint_url)));
    }
    if (protocol == "modbus") {
        return connected(std::make_unique<ModbusIoDriver>(host, port, unit_id));
    }
    return std::unexpected(IoError{fmt::format("Unknown protocol: {}", protocol)});
}

}  // namespace zq_plc_runtime::io_manager
