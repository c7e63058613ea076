#include "number_parse.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#if !defined(__cpp_lib_to_chars)
#include <clocale>
#include <cstdlib>
#include <locale.h>
#endif

namespace json_io::detail {

namespace {

#if !defined(__cpp_lib_to_chars)
// Standard libraries without floating-point from_chars: strtod in the "C" locale, so that a
// locale set by the desktop toolkit cannot change the decimal point.
double strtod_c(const std::string& text, char** end) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return strtod_l(text.c_str(), end, c_locale);
}
#endif

// The power of ten of the first significant digit, plus one (12.5 → 2, 0.05 → -1), from a text
// of the JSON number grammar; saturates far beyond the range of a double.
[[maybe_unused]] long long decimal_magnitude(std::string_view text) {
    std::size_t i = text.front() == '-' ? 1 : 0;
    long long magnitude = 0;
    bool significant = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (significant || text[i] != '0') {
            significant = true;
            ++magnitude;
        }
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (!significant && text[i] == '0') {
                --magnitude;
            } else {
                significant = true;
            }
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        long long exponent = 0;
        for (; i < text.size(); ++i) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude;
}

}  // namespace

std::optional<double> double_from_text(std::string_view text) {
#if defined(__cpp_lib_to_chars)
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too small reads as zero; only too large is refused.
        if (decimal_magnitude(text) > 0) return std::nullopt;
        return text.front() == '-' ? -0.0 : 0.0;
    }
    if (error != std::errc{}) return std::nullopt;
    return value;
#else
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_c(copy, &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    if (std::isinf(value)) return std::nullopt;
    return value;
#endif
}

std::optional<Value> number_from_text(std::string_view text, bool is_integer) {
    if (is_integer) {
        const bool negative = text.front() == '-';
        const std::string_view digits = negative ? text.substr(1) : text;
        std::uint64_t magnitude = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
        if (error == std::errc{} && end == digits.data() + digits.size()) {
            if (!negative) return Value(magnitude);
            if (magnitude == 0) return Value(-0.0);
            if (magnitude <= std::uint64_t{1} << 63) {
                return Value(static_cast<std::int64_t>(0 - magnitude));
            }
        }
    }
    const auto value = double_from_text(text);
    if (!value) return std::nullopt;
    return Value(*value);
}

}  // namespace json_io::detail
