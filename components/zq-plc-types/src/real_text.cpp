#include "real_text.hpp"

#include <json_io/number_text.hpp>

#include <charconv>
#include <cmath>

namespace zq_plc_types {

std::string fixed_real_text(float value, int decimals) {
    if (!std::isfinite(value)) return json_io::non_finite_text(value);
    char buffer[64];
    // A float widens to double exactly, and to_chars rounds the exact binary value.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

}  // namespace zq_plc_types
