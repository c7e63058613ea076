#pragma once
// Values of literal tokens, from their raw text.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace st_syntax {

// A failure inside a literal: the offset within the literal's text and the message.
struct LiteralError {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::string message;
};

// 42, 1_000, 16#FF, INT#-5, DWORD#16#FFFF. Values above INT64_MAX keep their 64 bits.
std::expected<std::int64_t, LiteralError> integer_value(std::string_view text);

// 1.5, 2.0E-3, REAL#1.5
std::expected<double, LiteralError> real_value(std::string_view text);

// 'it$'s' -> it's; "wide" strings take $hhhh escapes, written out as UTF-8.
std::expected<std::string, LiteralError> string_value(std::string_view text);

}  // namespace st_syntax
