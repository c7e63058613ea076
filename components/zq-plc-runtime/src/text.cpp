// Text instructions. Lengths, finds and the insert/delete/replace positions count bytes; left,
// right and mid count characters (UTF-8 sequences, each started by a non-continuation byte).

#include "operations.hpp"

#include <fmt/format.h>
#include <zq_plc_types/conversions.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <string_view>

namespace zq_plc_runtime::vm::ops {

using zq_plc_types::as_str;
using zq_plc_types::to_int;
using zq_plc_types::to_real;

namespace {

// The text an operand stands for, borrowed from a String or Enum and built for the rest.
class TextOf {
  public:
    explicit TextOf(const PlcValue& v) {
        if (v.kind() == ValueKind::String || v.kind() == ValueKind::Enum) {
            view_ = v.text();
        } else {
            owned_ = as_str(v);
            view_ = owned_;
        }
    }
    std::string_view operator*() const { return view_; }

  private:
    std::string owned_;
    std::string_view view_;
};

bool starts_character(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

std::size_t character_count(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), starts_character));
}

// Byte offset of character number `n` (0-based); the length when there are fewer characters.
std::size_t character_offset(std::string_view s, std::size_t n) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (starts_character(s[i]) && n-- == 0) return i;
    }
    return s.size();
}

// A count that is negative or past the end means "all".
std::size_t count_or_all(std::int32_t n) {
    return n < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(n);
}

// Byte offset of a 1-based position where 0 (or less) counts as 1, held within the text.
std::size_t byte_position(std::string_view s, std::int32_t pos) {
    return std::min<std::size_t>(static_cast<std::size_t>(std::max(pos, 1) - 1), s.size());
}

std::string characters(std::string_view s, std::size_t first, std::size_t count) {
    const std::size_t begin = character_offset(s, first);
    const std::size_t total = character_count(s);
    const std::size_t end =
        count >= total - std::min(first, total) ? s.size() : character_offset(s, first + count);
    return std::string(s.substr(begin, end - begin));
}

// [start, end) of the bytes that delete and replace remove; a negative count removes nothing.
std::pair<std::size_t, std::size_t> byte_range(std::string_view s, std::int32_t pos,
                                               std::int32_t n) {
    const std::size_t start = byte_position(s, pos);
    const std::size_t count = static_cast<std::size_t>(std::max(n, 0));
    return {start, start + std::min(count, s.size() - start)};
}

Result spliced(std::string_view s, std::pair<std::size_t, std::size_t> range,
               std::string_view insert) {
    const std::size_t size = s.size() - (range.second - range.first) + insert.size();
    if (size > text_limit) {
        return std::unexpected(
            fmt::format("String too long: {} bytes (at most {})", size, text_limit));
    }
    std::string out;
    out.reserve(s.size() - (range.second - range.first) + insert.size());
    out.append(s.substr(0, range.first)).append(insert).append(s.substr(range.second));
    return PlcValue::string(std::move(out));
}

// Drops one leading '+' (which from_chars does not take); false when no number can follow.
bool strip_plus(std::string_view& s) {
    const bool plus = !s.empty() && s.front() == '+';
    if (plus) s.remove_prefix(1);
    return !s.empty() && s.front() != '+' && !(plus && s.front() == '-');
}

std::int32_t parse_int(std::string_view s) {
    if (!strip_plus(s)) return 0;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc{} && end == s.data() + s.size() ? value : 0;
}

bool digit(char c) {
    return c >= '0' && c <= '9';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == y;
           });
}

// Decimal or exponent form ("1.5", ".5", "2.", "1e-3"), or "inf", "infinity", "nan" in any
// case, each with an optional sign; nothing else (no blanks, no hexadecimal form).
bool is_real_text(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity") ||
        equals_ignoring_case(s, "nan")) {
        return true;
    }
    std::size_t i = 0;
    std::size_t digits = 0;
    for (; i < s.size() && digit(s[i]); ++i) ++digits;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && digit(s[i]); ++i) ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        if (++i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (i == s.size() || !digit(s[i])) return false;
        while (i < s.size() && digit(s[i])) ++i;
    }
    return i == s.size();
}

// In the "C" locale, so that a locale set by the desktop toolkit cannot change the point.
float parse_real(std::string_view s) {
    if (!is_real_text(s)) return 0.0f;
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string text(s);
    return static_cast<float>(strtod_l(text.c_str(), nullptr, c_locale));
}

std::string decimal_real(float x) {
    return as_str(PlcValue::real(x));
}

}  // namespace

Result text(Opcode op, const PlcValue* args) {
    switch (op) {
        case Opcode::StrLen:
            return PlcValue::dint(static_cast<std::int32_t>((*TextOf(args[0])).size()));
        case Opcode::StrLeft:
            return PlcValue::string(characters(*TextOf(args[0]), 0, count_or_all(to_int(args[1]))));
        case Opcode::StrRight: {
            const TextOf s(args[0]);
            const std::size_t total = character_count(*s);
            const std::size_t n = std::min(count_or_all(to_int(args[1])), total);
            return PlcValue::string(characters(*s, total - n, n));
        }
        case Opcode::StrMid: {
            const std::int32_t pos = to_int(args[1]);
            if (pos < 0) return PlcValue::string("");
            const std::size_t first = static_cast<std::size_t>(std::max(pos, 1) - 1);
            return PlcValue::string(
                characters(*TextOf(args[0]), first, count_or_all(to_int(args[2]))));
        }
        case Opcode::Concat: {
            const TextOf a(args[0]);
            return spliced(*a, {(*a).size(), (*a).size()}, *TextOf(args[1]));
        }
        case Opcode::StrInsert: {
            const TextOf s(args[0]);
            const std::size_t at = byte_position(*s, to_int(args[2]));
            return spliced(*s, {at, at}, *TextOf(args[1]));
        }
        case Opcode::StrDelete: {
            const TextOf s(args[0]);
            return spliced(*s, byte_range(*s, to_int(args[1]), to_int(args[2])), {});
        }
        case Opcode::StrReplace: {
            const TextOf s(args[0]);
            return spliced(*s, byte_range(*s, to_int(args[2]), to_int(args[3])), *TextOf(args[1]));
        }
        case Opcode::StrFind: {
            const std::size_t at = (*TextOf(args[0])).find(*TextOf(args[1]));
            return PlcValue::dint(at == std::string_view::npos ? 0
                                                               : static_cast<std::int32_t>(at + 1));
        }
        case Opcode::IntToString:
            return PlcValue::string(std::to_string(to_int(args[0])));
        case Opcode::RealToString:
            return PlcValue::string(decimal_real(to_real(args[0])));
        case Opcode::StringToInt:
            return PlcValue::dint(parse_int(*TextOf(args[0])));
        default:
            return PlcValue::real(parse_real(*TextOf(args[0])));  // StringToReal
    }
}

}  // namespace zq_plc_runtime::vm::ops
