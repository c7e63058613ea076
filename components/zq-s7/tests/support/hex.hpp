#pragma once
// Bytes written as spaced hexadecimal, the way packet tables print them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace wire_testing {

inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (c == ' ') continue;
        digits += c;
        if (digits.size() == 2) {
            out.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return out;
}

}  // namespace wire_testing
