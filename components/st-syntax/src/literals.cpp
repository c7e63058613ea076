/*
 * Turns the raw text of number and string tokens into values. The text is expected in the shape
 * the lexer accepts, with type prefix, underscores and quotes still in place; the number functions
 * strip these before conversion, and string_value decodes the '$' escapes. Failures carry an
 * offset and a length within the literal, which the parser adds to the token's position.
 */
#include "literals.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace st_syntax {
namespace {

// Drops the type prefix of INT#5 (but not the base of 16#FF): a prefix starts with a letter.
std::string_view without_type_prefix(std::string_view text) {
    auto hash = text.find('#');
    if (hash == std::string_view::npos) return text;
    // front() is valid here because a '#' was found. Cutting at the first '#' leaves "16#FF" of
    // DWORD#16#FF, with its base still to be read.
    char first = text.front();
    bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    return letter ? text.substr(hash + 1) : text;
}

// Needed because the number conversions stop at the first '_'.
std::string without_underscores(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '_') out.push_back(c);
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Three bytes are enough, because wide escapes have four hex digits and so end at 0xFFFF. For
// example 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

std::expected<std::int64_t, LiteralError> integer_value(std::string_view text) {
    std::string_view body = without_type_prefix(text);
    // Length of the type prefix with its '#', 4 for INT#5, used to point an error at the number
    // itself.
    std::size_t prefix = text.size() - body.size();
    bool negative = false;
    if (!body.empty() && (body.front() == '-' || body.front() == '+')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    int radix = 10;
    if (auto hash = body.find('#'); hash != std::string_view::npos) {
        // Any base other than 2 or 8 is read as 16; the lexer lets only these three through.
        radix = body.substr(0, hash) == "2" ? 2 : body.substr(0, hash) == "8" ? 8 : 16;
        body.remove_prefix(hash + 1);
    }
    std::string digits = without_underscores(body);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, radix);
    // The end test matters as much as the error code: from_chars reports success when it stops
    // early at a character that is not a digit of the radix.
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        auto problem = ec == std::errc::result_out_of_range ? "out of range" : "malformed";
        return std::unexpected(LiteralError{prefix, text.size() - prefix,
                                            fmt::format("integer literal '{}' {}", text, problem)});
    }
    // Two's complement: the literal keeps its 64 bits, negated when signed.
    std::uint64_t bits = negative ? (~value + 1) : value;
    // For INT#-5 the bits are ~5 + 1, which read as signed give -5. 16#FFFFFFFFFFFFFFFF keeps all
    // its bits and comes out as -1, so callers that need a count must test for negative results.
    return static_cast<std::int64_t>(bits);
}

std::expected<double, LiteralError> real_value(std::string_view text) {
    std::string digits = without_underscores(without_type_prefix(text));
    double value = 0;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
    const char* first = digits.data();
    // from_chars takes a leading '-' but not a '+', which REAL#+1.5 would leave at the front.
    if (*first == '+') ++first;
    auto [end, ec] = std::from_chars(first, digits.data() + digits.size(), value);
    bool ok = ec == std::errc() && end == digits.data() + digits.size();
#else
    // Standard libraries without floating-point from_chars: the classic locale keeps '.'.
    std::istringstream in(digits);
    in.imbue(std::locale::classic());
    in >> value;
    bool ok = !in.fail() && in.peek() == std::char_traits<char>::eof();
#endif
    if (!ok || !std::isfinite(value)) {
        return std::unexpected(
            LiteralError{0, text.size(), fmt::format("real literal '{}' out of range", text)});
    }
    return value;
}

// Expects both quotes to be present: the first one selects narrow or wide, and the body is what
// lies between them.
std::expected<std::string, LiteralError> string_value(std::string_view text) {
    bool wide = text.front() == '"';
    std::string out;
    out.reserve(text.size());
    std::string_view body = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c != '$') {
            out.push_back(c);
            continue;
        }
        // One more than i, because the body starts one character into the text.
        std::size_t at = i + 1;  // offset of '$' within text
        // '\0' stands for a '$' with nothing after it; it matches no case and fails the length
        // test below.
        char e = i + 1 < body.size() ? body[i + 1] : '\0';
        switch (e) {
            case '$':
                out.push_back('$');
                ++i;
                continue;
            case '\'':
                out.push_back('\'');
                ++i;
                continue;
            case '"':
                out.push_back('"');
                ++i;
                continue;
            case 'L':
            case 'l':
            case 'N':
            case 'n':
                out.push_back('\n');
                ++i;
                continue;
            case 'P':
            case 'p':
                out.push_back('\f');
                ++i;
                continue;
            case 'R':
            case 'r':
                out.push_back('\r');
                ++i;
                continue;
            case 'T':
            case 't':
                out.push_back('\t');
                ++i;
                continue;
            default:
                break;
        }
        std::size_t count = wide ? 4 : 2;
        unsigned code = 0;
        // The last hex digit sits at i + count, so that index has to lie within the body.
        bool ok = i + count < body.size();
        for (std::size_t k = 1; ok && k <= count; ++k) {
            int d = hex_digit(body[i + k]);
            ok = d >= 0;
            // After a bad digit `code` is meaningless, but `ok` is already false and it is not
            // used.
            code = code * 16 + static_cast<unsigned>(d);
        }
        if (!ok) {
            return std::unexpected(LiteralError{
                at, std::min<std::size_t>(2, text.size() - at),
                fmt::format("invalid escape in string: '$' must be followed by $, ', \", L, N, P, "
                            "R, T or {} hex digits",
                            count)});
        }
        // A wide code is encoded as UTF-8, while a narrow one is stored as a single byte: $41
        // gives 'A'.
        if (wide) {
            append_utf8(out, code);
        } else {
            out.push_back(static_cast<char>(code));
        }
        // Lands on the last hex digit; the loop's own step then moves past it.
        i += count;
    }
    return out;
}

}  // namespace st_syntax
