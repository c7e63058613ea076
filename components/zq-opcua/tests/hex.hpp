/*
 * Turns hex text into bytes and bytes into upper-case hex with single spaces, so that expected and
 * actual messages can be compared as readable text.
 */
#pragma once
// Byte strings written as hex in tests: hex("48 45 4C") and back.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zq_opcua::testing {

// Anything that is not a hex digit is skipped, not refused, so spacing is free. A "0x" prefix
// would spoil the pairs, because its 0 counts as a digit.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // Holds the first digit of a pair, or -1 when none is waiting. A digit left over at the end is
    // dropped: "48 4" gives the single byte 0x48.
    int high = -1;
    for (char c : text) {
        int nibble = c >= '0' && c <= '9'   ? c - '0'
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

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (auto b : bytes) {
        // The space goes before each byte except the first, so the text has none at its end.
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

// Bytes of a text, for strings inside golden messages.
inline std::vector<std::uint8_t> ascii(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace zq_opcua::testing
