/*
 * Maps texts to one-byte codes by exact, case-sensitive comparison: an unlisted driver key gives
 * 0, and a direction other than "input" gives 1.
 */
#include <zq_plc_types/io_mapping.hpp>

#include <array>
#include <utility>

namespace zq_plc_types {

std::uint8_t driver_code(std::string_view driver_key) {
    static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 6> codes{
        {{"modbus", 1}, {"s7", 2}, {"enip", 3}, {"gpio", 4}, {"mqtt", 5}, {"opcua", 6}}};
    for (const auto& [key, code] : codes) {
        if (key == driver_key) return code;
    }
    return 0;
}

std::uint8_t direction_code(std::string_view direction) {
    return direction == "input" ? 0 : 1;
}

}  // namespace zq_plc_types
