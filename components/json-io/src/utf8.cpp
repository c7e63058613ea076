/*
 * Splits bytes into valid UTF-8 sequences and invalid runs, and rebuilds text with a replacement
 * character for each such run. `repair_utf8` advances by the length `next_utf8_sequence` reports,
 * which is at least 1 even for invalid input, so its loop ends.
 */
#include "utf8.hpp"

#include "json_io/utf8.hpp"

namespace json_io::detail {

Utf8Sequence next_utf8_sequence(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {1, true};
    std::size_t continuation_bytes = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation_bytes = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation_bytes = 2;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation_bytes = 3;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        // A stray continuation byte, or a lead byte that can start no valid sequence, counts as a
        // run of one.
        return {1, false};
    }
    std::size_t length = 1;
    for (std::size_t i = 0; i < continuation_bytes; ++i) {
        if (at + length >= text.size()) return {length, false};
        const auto byte = static_cast<unsigned char>(text[at + length]);
        // The offending byte is not counted, so it is examined again as a possible start: E2 82 41
        // gives an invalid run of 2, then a valid "A".
        if (byte < low || byte > high) return {length, false};
        ++length;
        // The narrowed bounds apply only to the second byte; later ones may use the full
        // continuation range.
        low = 0x80;
        high = 0xBF;
    }
    return {length, true};
}

}  // namespace json_io::detail

namespace json_io {

std::string repair_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto sequence = detail::next_utf8_sequence(text, i);
        if (sequence.valid) {
            out.append(text.substr(i, sequence.length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += sequence.length;
    }
    return out;
}

}  // namespace json_io
