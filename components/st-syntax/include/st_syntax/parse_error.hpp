#pragma once
// The error of the lexer and the parser: what was wrong, where, and its display text.
//
//   auto unit = st_syntax::parse_unit(text);
//   if (!unit) show(unit.error().display());  // "line 12, col 5: expected END_IF"

#include <st_syntax/span.hpp>

#include <string>
#include <string_view>

namespace st_syntax {

struct ParseError {
    std::string message;  // "expected END_IF", without the position
    Span span;            // what the error points at, in the text that was parsed
    unsigned line = 1;    // 1-based
    unsigned column = 1;  // 1-based, in characters

    // "line {line}, col {column}: {message}"
    std::string display() const;
};

// Builds the error with line and column taken from `text`.
ParseError make_parse_error(std::string_view text, Span span, std::string message);

}  // namespace st_syntax
