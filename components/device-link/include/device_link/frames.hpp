#pragma once
// Frames of the device link: the variable updates, status and error reports a device runtime
// sends, the records the interface receives for its variables (the same as for local runs), and
// the frames sent to it.

#include <json_io/value.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace device_link {

enum DeviceFrameType : std::uint8_t {
    VAR_UPDATE = 0x01,
    FORCE = 0x02,
    UNFORCE = 0x03,
    START = 0x04,
    STOP = 0x05,
    STEP = 0x06,
    STATUS = 0x07,
    ERROR = 0x08,
    SET_BREAKPOINT = 0x09,
    CLEAR_BREAKPOINT = 0x0A,
};

// One variable of a device's update; `value` is true/false, a number or null.
struct WatchedVar {
    std::string name;
    json_io::Value value;
    std::string display_value;
    std::string type_name;
    std::string quality = "good";
};

json_io::Value to_json(const WatchedVar& var);
json_io::Value to_json(const std::vector<WatchedVar>& vars);

// What a STATUS frame reports.
struct DeviceStatus {
    std::string state;  // "stopped", "running", "paused", "error" or "unknown"
    std::uint32_t cycle_count = 0;
    double last_cycle_ms = 0;
    double max_cycle_ms = 0;
};

// The payloads are the frames without their type byte.
std::expected<std::vector<WatchedVar>, std::string> parse_var_update(
    std::span<const std::uint8_t> payload);
std::expected<DeviceStatus, std::string> parse_status_msg(std::span<const std::uint8_t> payload);
std::expected<std::string, std::string> parse_error_msg(std::span<const std::uint8_t> payload);

// "TRUE"/"FALSE", whole numbers in decimal, other numbers in their shortest form, "null".
std::string display_text(const json_io::Value& value);

// Type byte and a u32: START, SET_BREAKPOINT, CLEAR_BREAKPOINT.
std::vector<std::uint8_t> build_u32_frame(DeviceFrameType type, std::uint32_t value);

}  // namespace device_link
