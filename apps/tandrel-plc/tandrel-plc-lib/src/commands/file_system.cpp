/*
 * Helpers that turn system error numbers into text, refuse paths holding a NUL, and check or
 * repair UTF-8. The repair runs the check first and returns well-formed text as an unchanged copy,
 * so only damaged input is decoded and encoded again.
 */
#include "file_system.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace tandrel_plc_lib::commands::files {

std::string system_error_text(int error_number) {
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be `buffer`.
    const char* description = strerror_r(error_number, buffer, sizeof buffer);
    // The text is copied into the result here, before `buffer` goes out of scope.
    return fmt::format("{} (os error {})", description, error_number);
}

std::expected<void, std::string> refuse_nul_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected("path contains a NUL character");
    }
    return {};
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::int64_t i = 0;
    while (i < length) {
        UChar32 c;
        // U8_NEXT moves `i` past what it read and makes `c` negative for an ill-formed sequence;
        // empty input never enters the loop and counts as valid.
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::string out;
    // A single bad byte grows to the three bytes of U+FFFD, hence the spare room; with more damage
    // the string simply grows.
    out.reserve(bytes.size() + 8);
    std::int64_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
        std::uint8_t encoded[U8_MAX_LENGTH];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(encoded, n, c);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace tandrel_plc_lib::commands::files
