/*
 * Builds error values with a line and column from a span of the text; the column is shifted to
 * count from one.
 */
#include <fmt/format.h>
#include <st_syntax/parse_error.hpp>

namespace st_syntax {

std::string ParseError::display() const {
    return fmt::format("line {}, col {}: {}", line, column, message);
}

ParseError make_parse_error(std::string_view text, Span span, std::string message) {
    LineIndex lines(text);
    return ParseError{std::move(message), span, lines.line(span.start),
                      lines.char_column(span.start) + 1};
}

}  // namespace st_syntax
