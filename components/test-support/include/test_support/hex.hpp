#pragma once
// Byte strings in tests written the way packet dumps print them: hex("0A 01 78") and back.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The bytes of the hexadecimal digit pairs in `text`; anything else (blanks) is skipped.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (char c : text) {
        const int nibble = c >= '0' && c <= '9'   ? c - '0'
                           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                  : -1;
        if (nibble < 0) continue;
        if (high < 0) {
            high = nibble;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | nibble));
            high = -1;
        }
    }
    return bytes;
}

// Any range of bytes (or chars) as "0A 01 78".
template <typename Range>
std::string to_hex(const Range& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (auto element : bytes) {
        const auto b = static_cast<std::uint8_t>(element);
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

// The bytes of a text, for strings inside golden messages.
inline std::vector<std::uint8_t> ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace test_support
