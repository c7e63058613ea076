/*
 * Turns byte offsets into line numbers counted from 1 and columns counted from 0, by binary search
 * over line starts gathered once at construction. Offsets past the end count as the end.
 */
#include <st_syntax/span.hpp>

#include <algorithm>

namespace st_syntax {

LineIndex::LineIndex(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') starts_.push_back(static_cast<std::uint32_t>(i + 1));
    }
}

std::uint32_t LineIndex::clamp(std::uint32_t offset) const {
    return std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(text_.size()));
}

unsigned LineIndex::line(std::uint32_t offset) const {
    auto after = std::upper_bound(starts_.begin(), starts_.end(), clamp(offset));
    return static_cast<unsigned>(after - starts_.begin());
}

std::uint32_t LineIndex::line_start(std::uint32_t offset) const {
    return starts_[line(offset) - 1];
}

unsigned LineIndex::byte_column(std::uint32_t offset) const {
    return clamp(offset) - line_start(offset);
}

unsigned LineIndex::char_column(std::uint32_t offset) const {
    auto slice = text_.substr(line_start(offset), byte_column(offset));
    return static_cast<unsigned>(std::count_if(slice.begin(), slice.end(), [](char c) {
        // UTF-8 continuation bytes look like 10xxxxxx, so each character counts once, at its lead
        // byte.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace st_syntax
