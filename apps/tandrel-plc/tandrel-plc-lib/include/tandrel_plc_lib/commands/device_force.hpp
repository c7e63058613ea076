#pragma once
// Force requests on the device link: the (type, value) pair a JSON value stands for, and the
// FORCE / UNFORCE frames that carry it.

#include <json_io/value.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel_plc_lib::commands::target {

struct DeviceForceValue {
    std::uint8_t type = 0;  // 0 BOOL, 3 DINT, 4 REAL
    std::uint32_t value = 0;
    friend bool operator==(const DeviceForceValue&, const DeviceForceValue&) = default;
};

// Booleans, integers (low 32 bits) and reals (single-precision bits). A device has no text,
// array or structure to force, so those (and null) are refused rather than sent as DINT 0.
std::expected<DeviceForceValue, std::string> encode_device_force(const json_io::Value& value);

// Frames: 0x02, u16 name length, name, type, u32 value / 0x03, u16 name length, name.
// A name of 65,536 bytes or more does not fit the length field and is refused.
std::expected<std::vector<std::uint8_t>, std::string> build_force_payload(std::string_view name,
                                                                          DeviceForceValue value);
std::expected<std::vector<std::uint8_t>, std::string> build_unforce_payload(std::string_view name);

}  // namespace tandrel_plc_lib::commands::target
