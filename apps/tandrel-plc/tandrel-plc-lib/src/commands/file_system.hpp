#pragma once
// Small pieces the file routines share: the system's error text, the path check and UTF-8.

#include <expected>
#include <string>
#include <string_view>

namespace tandrel_plc_lib::commands::files {

// "{system description} (os error {n})", e.g. "No such file or directory (os error 2)".
std::string system_error_text(int error_number);

// The system would silently use only the part before a NUL, so such a path is refused.
std::expected<void, std::string> refuse_nul_path(std::string_view path);

bool is_valid_utf8(std::string_view bytes);

// Every ill-formed UTF-8 sequence (each maximal part of one) becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tandrel_plc_lib::commands::files
