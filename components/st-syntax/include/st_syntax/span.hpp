#pragma once
// Byte-offset spans and their line/column form.
//
//   st_syntax::LineIndex lines(text);
//   auto line = lines.line(span.start);           // 1-based
//   auto col = lines.char_column(span.start);     // characters since the line feed, from 0
//   auto byte_col = lines.byte_column(span.start);  // bytes since the line feed, from 0
//
// Offsets past the end of the text count as the end of the text.

#include <cstdint>
#include <string_view>
#include <vector>

namespace st_syntax {

// Half-open byte range [start, end) into the text that was lexed or parsed.
struct Span {
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    friend bool operator==(const Span&, const Span&) = default;
};

// Smallest span holding both.
inline Span join(Span a, Span b) {
    return {a.start < b.start ? a.start : b.start, a.end > b.end ? a.end : b.end};
}

// Line starts of one text, for many position look-ups without rescanning it. Keeps a view of
// the text: the text must outlive the index.
class LineIndex {
  public:
    explicit LineIndex(std::string_view text);

    unsigned line(std::uint32_t offset) const;
    unsigned byte_column(std::uint32_t offset) const;
    // Counts UTF-8 characters (every byte that does not continue a sequence).
    unsigned char_column(std::uint32_t offset) const;

  private:
    std::uint32_t clamp(std::uint32_t offset) const;
    std::uint32_t line_start(std::uint32_t offset) const;

    std::string_view text_;
    std::vector<std::uint32_t> starts_;
};

}  // namespace st_syntax
