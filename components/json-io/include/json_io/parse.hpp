#pragma once
// Strict JSON reader (RFC 8259).
//
//   auto value = json_io::parse(text);
//   if (!value) return std::unexpected(value.error().message());  // "expected value at line 1
//   column 5"
//
// One value, optionally surrounded by whitespace; anything after it is refused ("trailing
// characters"). Strings must be valid UTF-8 without raw control characters; \u escapes must pair
// surrogates. Nesting deeper than `max_depth` arrays and objects is refused, so no input can
// exhaust the stack. Integers too large for 64 bits are read as floats; a float that overflows
// is refused ("number out of range").

#include <json_io/value.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace json_io {

inline constexpr int max_depth = 128;

struct ParseError {
    std::string reason;        // e.g. "EOF while parsing an object"
    std::uint32_t line = 0;    // 1-based
    std::uint32_t column = 0;  // 1-based byte column of the offending byte (0 on an empty line)

    // "{reason} at line {line} column {column}"
    std::string message() const;
};

std::expected<Value, ParseError> parse(std::string_view text);

}  // namespace json_io
