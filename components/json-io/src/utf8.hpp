#pragma once
// UTF-8 sequence checking shared by the reader (which refuses invalid text) and the writers
// (which replace it).

#include <cstddef>
#include <string_view>

namespace json_io::detail {

struct Utf8Sequence {
    std::size_t length;  // bytes of the sequence, or of the maximal invalid subpart
    bool valid;
};

// The sequence starting at text[at] (at < text.size()). An invalid one reports the bytes that
// form the longest prefix of some valid sequence (at least one), each such run standing for one
// U+FFFD.
Utf8Sequence next_utf8_sequence(std::string_view text, std::size_t at);

}  // namespace json_io::detail
