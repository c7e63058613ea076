// TIME literals and direct addresses: pure functions that never fail (what does not parse
// counts as 0).

#include <zq_stc/codegen.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#if !defined(__cpp_lib_to_chars)
#include <clocale>
#include <cstdlib>
#include <locale.h>
#endif

namespace zq_stc::codegen {

namespace {

// A view into the caller's text, not a copy. Blank text is answered first, so find_last_not_of
// below finds a character.
std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Succeeds only if the number takes up the whole text: from_chars stops at the first character
// that does not fit, so "12x" is refused by the end check. Empty text, a leading "+" and a value
// out of range for Number also give nullopt.
template <typename Number>
std::optional<Number> parse_whole(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A number of digits and points, as a whole.
std::optional<double> parse_decimal(const std::string& text) {
#if defined(__cpp_lib_to_chars)
    return parse_whole<double>(text);
#else
    // Without floating-point from_chars: strtod in the "C" locale, whatever the process's.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, c_locale);
    // On empty text strtod_l consumes nothing and returns 0, which the end check alone would
    // accept.
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    return value;
#endif
}

// Drops the fraction. The tests come before the cast because converting NaN or an out-of-range
// double to an integer is undefined.
std::int32_t saturate_to_int32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// Added as unsigned because signed overflow is undefined: 2147483647 + 1 gives -2147483648.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Milliseconds per unit letter; "ms" is the one two-letter unit.
double unit_factor(std::string_view text, std::size_t at) {
    switch (text[at]) {
        case 'd':
        case 'D':
            return 86'400'000.0;
        case 'h':
        case 'H':
            return 3'600'000.0;
        case 'm':
        case 'M': {
            // Only the "m" is looked at here; the caller then passes over the "s", as no digits
            // are pending.
            bool ms = at + 1 < text.size() && (text[at + 1] == 's' || text[at + 1] == 'S');
            return ms ? 1.0 : 60'000.0;
        }
        case 's':
        case 'S':
            return 1000.0;
        default:
            return 1.0;
    }
}

// A decimal number with an optional leading "+".
std::optional<std::uint32_t> parse_unsigned(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    return parse_whole<std::uint32_t>(text);
}

// "2.3" is byte 2, bit 3: 2 * 8 + 3 = 19. Text without a point is the index itself, and two points
// or a bad part end up as 0.
std::uint32_t address_index(std::string_view digits) {
    if (auto dot = digits.find('.');
        dot != std::string_view::npos && digits.find('.', dot + 1) == std::string_view::npos) {
        auto byte = parse_unsigned(digits.substr(0, dot));
        auto bit = parse_unsigned(digits.substr(dot + 1));
        if (byte && bit) return *byte * 8u + *bit;
    }
    return parse_unsigned(digits).value_or(0);
}

}  // namespace

// Sums number and unit pairs in milliseconds: "T#1m30s" gives 60000 + 30000 = 90000. Each term
// saturates by itself, while the sum wraps.
std::int32_t parse_time_literal(std::string_view text) {
    text = trim(text);
    std::string number;
    std::int32_t total = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c >= '0' && c <= '9') || c == '.') {
            number.push_back(c);
            continue;
        }
        // Passes over characters with no digits before them, such as the "T#" prefix.
        if (number.empty()) continue;
        if (auto value = parse_decimal(number)) {
            total = wrapping_add(total, saturate_to_int32(*value * unit_factor(text, i)));
        }
        number.clear();
    }
    // Digits left without a unit count as whole milliseconds; with a point among them they add
    // nothing.
    if (!number.empty()) {
        if (auto milliseconds = parse_whole<std::int32_t>(number)) {
            total = wrapping_add(total, *milliseconds);
        }
    }
    return total;
}

std::uint32_t encode_io_address(const st_syntax::DirectAddress& address) {
    auto area = static_cast<std::uint32_t>(address.area);
    auto size = static_cast<std::uint32_t>(address.size);
    // The constant adds one to both the area and the size field, so area 0, size 0, index 19 gives
    // 0x11000013. The mask keeps a large index out of the size bits.
    return (area << 28) + (size << 24) + (address_index(address.digits) & 0xFFFFFFu) + 0x11000000u;
}

}  // namespace zq_stc::codegen
