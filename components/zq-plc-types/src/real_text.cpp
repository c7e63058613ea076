#include "real_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zq_plc_types {

std::string fixed_real_text(float value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // A float widens to double exactly, and to_chars rounds the exact binary value.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string shortest_real_text(float value, int plain_above, int plain_up_to) {
    std::string out = std::signbit(value) ? "-" : "";
    if (value == 0.0f) return out + "0.0";

    // The shortest round-trip digits come from the scientific form "d.ddde±XX".
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                std::chars_format::scientific);
    std::string_view text(buffer, result.ptr);
    auto e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    int length = static_cast<int>(digits.size());
    int k = exponent + 1;  // position of the decimal point after the first digit

    if (k > plain_above && k <= plain_up_to) {
        if (k >= length) {
            out += digits;
            out.append(static_cast<std::size_t>(k - length), '0');
            out += ".0";
        } else if (k > 0) {
            out += digits.substr(0, static_cast<std::size_t>(k));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(k));
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-k), '0');
            out += digits;
        }
        return out;
    }
    out += digits[0];
    if (length > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
    return out;
}

}  // namespace zq_plc_types
