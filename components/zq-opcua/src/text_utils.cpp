/*
 * Trims, lower-cases and validates text byte by byte, without shared state.
 */
#include "text_utils.hpp"

#include <cctype>
#include <cstdint>

namespace zq_opcua::text_utils {
namespace {

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

// The result points into the caller's characters, so they must outlive it. Text of nothing but
// white space gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is required, since std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_utf8(std::string_view text) {
    // Smallest code point that needs each number of extra bytes; anything below it is overlong. C0
    // 80 decodes to 0, under 0x80, and is rejected.
    static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = lead < 0x80             ? 0
                            : (lead & 0xE0) == 0xC0 ? 1
                            : (lead & 0xF0) == 0xE0 ? 2
                            : (lead & 0xF8) == 0xF0 ? 3
                                                    : 4;
        // 4 marks an impossible lead byte, such as a stray continuation byte. The second test
        // refuses a sequence cut off by the end of the text.
        if (extra == 4 || text.size() - i <= extra) return false;
        // The shift leaves the payload bits of the lead byte. For C3 A9 the mask is 0x1F, giving
        // 3, and the loop then makes 3 << 6 | 0x29 = 0xE9.
        std::uint32_t code = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (code < smallest[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace zq_opcua::text_utils
