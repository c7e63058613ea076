#pragma once
// zq_plc_types::IoMapping: the device form of one I/O mapping, carried only by the compact
// device image (device_image.hpp). The deployment command resolves the interface's mapping
// rows into it:
//
//   IoMapping m{.slot = 2, .address = 100, .driver = driver_code("s7"), .direction = 1};

#include <cstdint>
#include <string_view>

namespace zq_plc_types {

struct IoMapping {
    std::uint32_t slot = 0;      // position in CompiledModule::variable_slots
    std::uint32_t address = 0;   // device address of the point
    std::uint8_t driver = 0;     // driver_code()
    std::uint8_t direction = 0;  // 0 input, 1 output
    friend bool operator==(const IoMapping&, const IoMapping&) = default;
};

// 1 "modbus", 2 "s7", 3 "enip", 4 "gpio", 5 "mqtt", 6 "opcua", 0 any other key.
std::uint8_t driver_code(std::string_view driver_key);

}  // namespace zq_plc_types
