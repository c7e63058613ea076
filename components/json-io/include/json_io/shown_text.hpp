#pragma once
// A text from outside (a page's command name or key, a peer's error body) as an error message
// shows it: a short prefix, so that a huge text never becomes a huge message, with control bytes
// escaped, so that NULs and line breaks stay visible and harmless.
//
//   shown_text("a\0b\n")                == "a\\0b\\n"
//   shown_text(std::string(1000, 'x')) == 200 x and "…"

#include <cstddef>
#include <string>
#include <string_view>

namespace json_io {

inline constexpr std::size_t shown_text_bytes = 200;

// At most the first `shown_text_bytes` bytes, never cutting a UTF-8 character.
std::string_view shown_prefix(std::string_view text);

// The prefix with NUL as \0, line feed, carriage return and tab as \n, \r, \t and other control
// bytes as \u{hex}; "…" marks that the rest was left out.
std::string shown_text(std::string_view text);

// Appends `text` with its control bytes escaped as above, and a backslash before each character
// of `quoted` (a quoting form's own quote and backslash).
void append_escaped(std::string& out, std::string_view text, std::string_view quoted = {});

}  // namespace json_io
