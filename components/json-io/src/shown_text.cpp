/*
 * Prepares found text for failure messages by limiting its length and making control characters
 * visible. `shown_text` joins the two steps, shortening first and escaping after, so the limit
 * counts source bytes and the escaped result may be longer.
 */
#include <fmt/format.h>
#include <json_io/shown_text.hpp>

namespace json_io {

std::string_view shown_prefix(std::string_view text) {
    if (text.size() <= shown_text_bytes) return text;
    // `text[length]` is the first byte left out. If it is the second byte of a three-byte
    // character, one step back reaches the lead byte, and the whole character is dropped.
    std::size_t length = shown_text_bytes;
    // Back to the first byte of the character the cut would split.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return text.substr(0, length);
}

void append_escaped(std::string& out, std::string_view text, std::string_view quoted) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\0':
                out += "\\0";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    if (quoted.find(ch) != std::string_view::npos) out += '\\';
                    out += ch;
                }
        }
    }
}

std::string shown_text(std::string_view text) {
    const std::string_view prefix = shown_prefix(text);
    std::string out;
    out.reserve(prefix.size() + 8);
    append_escaped(out, prefix);
    if (prefix.size() < text.size()) out += "…";
    return out;
}

}  // namespace json_io
