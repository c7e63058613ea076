/*
 * Plain value records for the I/O commands' JSON: the driver configuration and mapping rows are
 * read and written, while the status and read result are only written.
 */
#pragma once
// Records of the I/O commands: driver configuration, mapping rows (both also in the project
// file), connection report and test result.

#include <json_io/read.hpp>
#include <json_io/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel_plc_lib::commands::io {

// One flat record serves every protocol, so the OPC UA, S7 and MQTT settings sit side by side and
// `protocol` names the driver.
struct IoDriverConfig {
    std::string protocol;
    std::string host;
    std::uint16_t port = 0;
    std::uint8_t unit_id = 0;
    std::string opcua_endpoint_url;
    std::uint8_t s7_rack = 0;
    std::uint8_t s7_slot = 0;
    std::string mqtt_topic_prefix;
    std::string mqtt_client_id;
    std::string enip_tag_prefix;  // kept and written back; no driver uses it
    // ProjectFile's defaulted comparison needs this one and IoMapping's; a member added here joins
    // it automatically.
    friend bool operator==(const IoDriverConfig&, const IoDriverConfig&) = default;
};

// Has the same five text fields as target::FrontendIoMapping, whose rows frontend_cache turns into
// this type.
struct IoMapping {
    std::string variable;
    std::string direction;
    std::string address;
    std::string driver_id;
    std::string protocol_address;
    friend bool operator==(const IoMapping&, const IoMapping&) = default;
};

struct IoStatus {
    bool connected = false;
    std::string protocol;
    std::string host;
    std::uint16_t port = 0;
    std::uint8_t unit_id = 0;
    std::optional<std::string> error;
};

struct IoReadResult {
    bool success = false;
    std::uint16_t address = 0;
    std::string value;
    std::optional<std::string> error;
};

// Declared beside the records so that unqualified calls from other namespaces find these overloads
// through their arguments.
json_io::Status read_value(const json_io::Value& v, IoDriverConfig& out, json_io::Origin origin);
json_io::Status read_value(const json_io::Value& v, IoMapping& out, json_io::Origin origin);

json_io::Value to_json(const IoDriverConfig& config);
json_io::Value to_json(const IoMapping& mapping);
json_io::Value to_json(const IoStatus& status);
json_io::Value to_json(const IoReadResult& result);

}  // namespace tandrel_plc_lib::commands::io
