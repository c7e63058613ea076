#include "zq_plc_runtime/io_mqtt_payload.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <locale.h>
#include <optional>
#include <stdlib.h>
#include <string_view>

namespace zq_plc_runtime::io_mqtt {
namespace {

using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80                    ? 1
                             : byte >= 0xC2 && byte <= 0xDF ? 2
                             : byte >= 0xE0 && byte <= 0xEF ? 3
                             : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                            : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        auto second = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
        if ((byte == 0xE0 && second < 0xA0) || (byte == 0xED && second > 0x9F) ||
            (byte == 0xF0 && second < 0x90) || (byte == 0xF4 && second > 0x8F)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The code point of the valid UTF-8 sequence at `text[pos]` and its length in bytes.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t pos) {
    auto byte = static_cast<unsigned char>(text[pos]);
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        value = (value << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
    }
    return {value, length};
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        auto [c, length] = code_point_at(text, 0);
        if (!is_white_space(c)) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!is_white_space(code_point_at(text, start).first)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The text after one leading sign, if there is one.
std::string_view unsigned_part(std::string_view text) {
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    return text;
}

std::optional<PlcValue> parse_bool(std::string_view text) {
    if (text == "1" || equals_ignoring_case(text, "true")) return PlcValue::boolean(true);
    if (text == "0" || equals_ignoring_case(text, "false")) return PlcValue::boolean(false);
    return std::nullopt;
}

// Optional sign, then digits only.
std::optional<PlcValue> parse_dint(std::string_view text) {
    std::string_view digits = unsigned_part(text);
    if (digits.empty() || !std::ranges::all_of(digits, is_digit)) return std::nullopt;
    // from_chars takes a minus sign but no plus sign.
    std::string_view number = text[0] == '+' ? digits : text;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return PlcValue::dint(value);
}

// Digits with at most one point and at least one digit, then an optional exponent.
bool is_decimal_number(std::string_view text) {
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == text.size();
}

// strtod in the "C" locale, so that a locale set by the desktop toolkit cannot change the
// decimal point. It reads inf, infinity and nan in any case and rounds numbers beyond the range
// of a double to infinity or zero.
double c_locale_strtod(std::string_view number) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string terminated(number);
    return strtod_l(terminated.c_str(), nullptr, c_locale);
}

// Optional sign, then inf, infinity or nan in any case, or a decimal number.
std::optional<PlcValue> parse_real(std::string_view text) {
    std::string_view body = unsigned_part(text);
    bool special = equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity") ||
                   equals_ignoring_case(body, "nan");
    if (!special && !is_decimal_number(body)) return std::nullopt;
    return PlcValue::real(static_cast<float>(c_locale_strtod(text)));
}

std::string real_text(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return fmt::format("{:.6f}", static_cast<double>(value));
}

}  // namespace

PlcValue parse_cache(std::span<const std::uint8_t> payload) {
    std::string_view raw(reinterpret_cast<const char*>(payload.data()), payload.size());
    // A replaced invalid sequence could never be part of a number or a boolean.
    if (!is_valid_utf8(raw)) return PlcValue::dint(0);
    std::string_view text = trim_white_space(raw);
    if (auto value = parse_bool(text)) return *value;
    if (auto value = parse_dint(text)) return *value;
    if (auto value = parse_real(text)) return *value;
    return PlcValue::dint(0);
}

std::string payload_text(const PlcValue& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return value.as_bool() ? "true" : "false";
        case ValueKind::Byte:
            return fmt::to_string(value.as_byte());
        case ValueKind::Int:
            return fmt::to_string(value.as_int());
        case ValueKind::Dint:
            return fmt::to_string(value.as_dint());
        case ValueKind::Word:
            return fmt::to_string(value.as_word());
        case ValueKind::Real:
            return real_text(value.as_real());
        case ValueKind::Time:
        case ValueKind::String:
        case ValueKind::Dword:
        case ValueKind::Array:
        case ValueKind::Struct:
        case ValueKind::Enum:
            return "";
    }
    return "";
}

}  // namespace zq_plc_runtime::io_mqtt
