/*
 * Splits structured text into tokens on demand. Each call of next() skips white space and
 * comments, then picks a scanning method by the first character; that method moves pos_ past the
 * token and leaves the result in token_ through emit(). A scanning method returns an empty Failure
 * on success and an error otherwise, so a caller must test it before using token_. Scanning relies
 * on peek() yielding '\0' past the end, which ends the character loops without a bounds check in
 * each. tokenize() repeats next() to build a whole list.
 */
#include "lexer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace st_syntax {
namespace {

// Plain ASCII range tests do not depend on the locale, and they take a negative char (a byte above
// 0x7F) that the <cctype> functions must not be given.
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_word_char(char c) {
    return is_letter(c) || is_digit(c) || c == '_';
}
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
char to_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only `word` is folded to upper case, so `upper` must be written in capitals or it can never
// match.
bool equals_upper(std::string_view word, std::string_view upper) {
    return word.size() == upper.size() &&
           std::equal(word.begin(), word.end(), upper.begin(),
                      [](char a, char b) { return to_upper(a) == b; });
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> uppers) {
    return std::any_of(uppers.begin(), uppers.end(),
                       [&](std::string_view u) { return equals_upper(word, u); });
}

// What may follow '#' after a prefix word, by the literal the prefix starts.
struct PrefixedLiteral {
    TokenKind kind;
    // Called on one character at a time; it must refuse '\0', which peek() gives at the end of the
    // text, or the loop in prefixed() would not stop.
    bool (*accepts)(char);
};

// Letters are allowed because units are part of the value, as in T#1h30m or T#2.5s. A leading sign
// is not accepted here; prefixed() takes it first.
bool time_char(char c) {
    return is_word_char(c) || c == '.';
}
bool date_char(char c) {
    return is_digit(c) || c == '-' || c == '_';
}
bool time_of_day_char(char c) {
    return is_digit(c) || c == ':' || c == '.' || c == '_';
}
// The union of both sets, since DT#2024-01-31-12:30:00 has dashes in its date half and colons in
// its time half.
bool date_and_time_char(char c) {
    return date_char(c) || time_of_day_char(c);
}

// The whole word must match, in either letter case. An empty result lets word() go on to the
// numeric type names.
std::optional<PrefixedLiteral> prefixed_literal(std::string_view word) {
    if (is_one_of(word, {"T", "TIME", "LT", "LTIME"}))
        return PrefixedLiteral{TokenKind::Time, time_char};
    if (is_one_of(word, {"D", "DATE", "LD", "LDATE"}))
        return PrefixedLiteral{TokenKind::Date, date_char};
    if (is_one_of(word, {"TOD", "TIME_OF_DAY", "LTOD", "LTIME_OF_DAY"}))
        return PrefixedLiteral{TokenKind::TimeOfDay, time_of_day_char};
    if (is_one_of(word, {"DT", "DATE_AND_TIME", "LDT", "LDATE_AND_TIME"}))
        return PrefixedLiteral{TokenKind::DateAndTime, date_and_time_char};
    return std::nullopt;
}

// Elementary types that may prefix a number: INT#5, REAL#1.5.
bool is_numeric_type(std::string_view word) {
    return is_one_of(word, {"SINT", "INT", "DINT", "LINT", "USINT", "UINT", "UDINT", "ULINT",
                            "BYTE", "WORD", "DWORD", "LWORD", "REAL", "LREAL"});
}

// Spans are 32-bit offsets.
constexpr std::size_t max_text = 0xFFFFFFFEu;

}  // namespace

// The size test comes before any offset is narrowed to 32 bits. Its error is built on an empty
// text and span, so no position inside the oversized text is needed.
std::expected<Token, ParseError> Lexer::next() {
    if (text_.size() > max_text) {
        return std::unexpected(make_parse_error({}, {}, "text larger than 4 GiB"));
    }
    // Trivia goes first, so text that ends in blanks or a comment gives EndOfInput rather than an
    // attempt to lex a token from nothing.
    if (auto error = skip_trivia()) return std::unexpected(std::move(*error));
    if (pos_ >= text_.size()) {
        auto end = static_cast<std::uint32_t>(text_.size());
        return Token{TokenKind::EndOfInput, {end, end}};
    }
    if (auto error = next_token()) return std::unexpected(std::move(*error));
    return token_;
}

// Builds the error without moving pos_. The casts lose nothing, because next() has already refused
// text longer than max_text.
Lexer::Failure Lexer::fail(std::size_t start, std::size_t end, std::string message) const {
    Span span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)};
    return make_parse_error(text_, span, std::move(message));
}

// The token ends at the current pos_, so a scanner must have moved past its last character before
// it calls this.
void Lexer::emit(TokenKind kind, std::size_t start) {
    token_ = Token{kind, {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(pos_)}};
}

// White space and comments: (* nested *), /* plain */ and // to the end of the line.
Lexer::Failure Lexer::skip_trivia() {
    // Loops because blanks and the three comment forms can follow each other in any order; it
    // stops at the first character that starts none of them.
    while (pos_ < text_.size()) {
        char c = peek();
        if (is_space(c)) {
            ++pos_;
        } else if (c == '(' && peek(1) == '*') {
            if (auto error = skip_block_comment()) return error;
        } else if (c == '/' && peek(1) == '*') {
            auto close = text_.find("*/", pos_ + 2);
            if (close == std::string_view::npos)
                return fail(pos_, pos_ + 2, "unterminated comment");
            pos_ = close + 2;
        } else if (c == '/' && peek(1) == '/') {
            auto line_end = text_.find('\n', pos_);
            // The line break itself stays and is skipped as white space in the next round.
            pos_ = line_end == std::string_view::npos ? text_.size() : line_end;
        } else {
            break;
        }
    }
    return std::nullopt;
}

// Entered with pos_ on the opening "(*", so the first round raises depth to 1 before any "*)" can
// lower it. For "(* a (* b *) c *)" depth runs 1, 2, 1, 0 and the method returns at the last pair.
Lexer::Failure Lexer::skip_block_comment() {
    std::size_t start = pos_;
    std::size_t depth = 0;
    while (pos_ < text_.size()) {
        if (peek() == '(' && peek(1) == '*') {
            ++depth;
            // Both characters are consumed together, so in "(*)" the star cannot also close the
            // comment.
            pos_ += 2;
        } else if (peek() == '*' && peek(1) == ')') {
            pos_ += 2;
            if (--depth == 0) return std::nullopt;
        } else {
            ++pos_;
        }
    }
    // Marks the outermost opening pair, even if an inner comment is the one left open.
    return fail(start, start + 2, "unterminated comment");
}

// Needs pos_ inside the text. Letters are tested before digits only by order of the cases; the
// sets do not overlap.
Lexer::Failure Lexer::next_token() {
    char c = peek();
    if (is_letter(c) || c == '_') return word();
    if (is_digit(c)) return number(pos_);
    if (c == '\'' || c == '"') return string(c);
    if (c == '%') return direct_address();
    return punctuation();
}

Lexer::Failure Lexer::word() {
    std::size_t start = pos_;
    while (is_word_char(peek())) ++pos_;
    // Taken before a '#' is consumed, so the view holds the bare prefix or name.
    std::string_view word = text_.substr(start, pos_ - start);
    if (peek() == '#') {
        if (auto literal = prefixed_literal(word)) {
            return prefixed(start, literal->kind, literal->accepts);
        }
        if (is_numeric_type(word)) return typed_number(start);
    }
    // Any other word before a '#' also ends here, and the '#' is left for the next call.
    emit(keyword_kind(word).value_or(TokenKind::Identifier), start);
    return std::nullopt;
}

Lexer::Failure Lexer::prefixed(std::size_t start, TokenKind kind, bool (*accepts)(char)) {
    ++pos_;  // '#'
    // Only durations can be negative, as in T#-5s; for the other kinds a sign fails the test for
    // an empty value below.
    if (kind == TokenKind::Time && (peek() == '-' || peek() == '+')) ++pos_;
    std::size_t body = pos_;
    while (accepts(peek())) ++pos_;
    if (pos_ == body) return fail(start, pos_, "expected a value after '#'");
    emit(kind, start);
    return std::nullopt;
}

// INT#5, INT#-5, DWORD#16#FF, REAL#1.5: one number token whose text keeps the prefix;
// REAL#5 is a real number.
Lexer::Failure Lexer::typed_number(std::size_t start) {
    // Read while pos_ still stands on the '#'; one step later the slice would include it and match
    // neither name.
    bool real = is_one_of(text_.substr(start, pos_ - start), {"REAL", "LREAL"});
    ++pos_;  // '#'
    if (peek() == '-' || peek() == '+') ++pos_;
    if (!is_digit(peek())) return fail(start, pos_, "expected a number after '#'");
    // Scanning goes on from pos_, but the token begins at `start`, so the span of INT#5 covers all
    // five characters.
    if (auto error = number(start)) return error;
    if (real) token_.kind = TokenKind::Real;
    return std::nullopt;
}

// `start` is where the token begins, which may be a type prefix, and `digits` is where its first
// digit is. They differ for DWORD#16#FF, where the base must be read from "16".
Lexer::Failure Lexer::number(std::size_t start) {
    std::size_t digits = pos_;
    while (is_digit(peek()) || peek() == '_') ++pos_;
    if (peek() == '#') return based_number(start, digits);
    bool real = false;
    if (peek() == '.' && is_digit(peek(1))) {  // 1..3 stays 1 .. 3
        real = true;
        ++pos_;
        while (is_digit(peek()) || peek() == '_') ++pos_;
    }
    // An 'e' counts as an exponent only when a digit, or a sign and a digit, follows. In "2e" it
    // does not, and the leftover letter makes the number malformed below.
    if ((peek() == 'e' || peek() == 'E') &&
        (is_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_digit(peek(2))))) {
        real = true;
        // Passes the 'e' together with the sign or first digit that was just checked.
        pos_ += 2;
        while (is_digit(peek())) ++pos_;
    }
    // Without this, "12abc" would split into the integer 12 and the name abc.
    if (is_word_char(peek())) return malformed_number(start);
    emit(real ? TokenKind::Real : TokenKind::Integer, start);
    return std::nullopt;
}

// 2#1010, 8#17, 16#FF_FF
Lexer::Failure Lexer::based_number(std::size_t start, std::size_t digits) {
    std::string_view base = text_.substr(digits, pos_ - digits);
    int radix = base == "2" ? 2 : base == "8" ? 8 : base == "16" ? 16 : 0;
    // The span reaches one past pos_ to show the '#' along with the base.
    if (radix == 0) return fail(start, pos_ + 1, fmt::format("unknown number base '{}'", base));
    ++pos_;  // '#'
    std::size_t body = pos_;
    auto fits = [radix](char c) {
        // A character that is no hex digit maps to 99, above every radix, so it ends the digit
        // loop.
        int value = is_digit(c)              ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : 99;
        return value < radix;
    };
    while (fits(peek()) || peek() == '_') ++pos_;
    // Catches both a missing value, as in "16#", and a digit too large for the base: in "2#102"
    // the loop stops at the second '2', which is still a word character.
    if (pos_ == body || is_word_char(peek())) return malformed_number(start);
    emit(TokenKind::Integer, start);
    return std::nullopt;
}

// Runs to the end of the word first, so the message quotes "12abc" whole.
Lexer::Failure Lexer::malformed_number(std::size_t start) {
    while (is_word_char(peek())) ++pos_;
    return fail(start, pos_,
                fmt::format("malformed number '{}'", text_.substr(start, pos_ - start)));
}

// 'text' or "text"; '$' escapes the next character, so $' does not end the string.
Lexer::Failure Lexer::string(char quote) {
    std::size_t start = pos_++;
    while (pos_ < text_.size() && peek() != quote && peek() != '\n') {
        // Skips the escaped character too, unless it is a line break or lies past the end, so a
        // trailing '$' cannot carry the scan over the line.
        pos_ += (peek() == '$' && pos_ + 1 < text_.size() && peek(1) != '\n') ? 2 : 1;
    }
    // At the end of the text peek() gives '\0', which differs from both quotes, so this one test
    // covers the line break and the end.
    if (peek() != quote) return fail(start, start + 1, "unterminated string");
    ++pos_;
    emit(quote == '\'' ? TokenKind::String : TokenKind::WString, start);
    return std::nullopt;
}

// %IX0.3, %QW4, %MD10, %I0.1 (no size letter: a bit)
Lexer::Failure Lexer::direct_address() {
    std::size_t start = pos_++;
    // x.%X3 is bit 3 of x: the bit number alone, as in x.3.
    if (start > 0 && text_[start - 1] == '.' && to_upper(peek()) == 'X' && is_digit(peek(1))) {
        ++pos_;
        // The token starts after "%X", so it is the same Integer 3 that x.3 would give and the
        // parser needs no separate case.
        return number(pos_);
    }
    char area = to_upper(peek());
    if (area != 'I' && area != 'Q' && area != 'M') {
        return fail(start, pos_, "expected I, Q or M after '%'");
    }
    ++pos_;
    char size = to_upper(peek());
    if (size == 'X' || size == 'B' || size == 'W' || size == 'D' || size == 'L') ++pos_;
    if (!is_digit(peek())) return fail(start, pos_, "expected an address number after the area");
    while (is_digit(peek()) || (peek() == '.' && is_digit(peek(1)))) ++pos_;
    // Letters right after the digits, as in %IX0abc, are taken into the error instead of starting
    // a new word.
    if (is_word_char(peek())) {
        while (is_word_char(peek())) ++pos_;
        return fail(start, pos_,
                    fmt::format("malformed address '{}'", text_.substr(start, pos_ - start)));
    }
    emit(TokenKind::DirectAddress, start);
    return std::nullopt;
}

Lexer::Failure Lexer::punctuation() {
    struct Symbol {
        std::string_view text;
        TokenKind kind;
    };
    // Longer symbols first, so ':=' wins over ':'.
    static constexpr std::array symbols = std::to_array<Symbol>({
        {":=", TokenKind::Assign},       {"=>", TokenKind::OutputArrow},
        {"..", TokenKind::DotDot},       {"**", TokenKind::Power},
        {"<>", TokenKind::NotEqual},     {"<=", TokenKind::LessEqual},
        {">=", TokenKind::GreaterEqual}, {";", TokenKind::Semicolon},
        {":", TokenKind::Colon},         {",", TokenKind::Comma},
        {".", TokenKind::Dot},           {"(", TokenKind::LParen},
        {")", TokenKind::RParen},        {"[", TokenKind::LBracket},
        {"]", TokenKind::RBracket},      {"+", TokenKind::Plus},
        {"-", TokenKind::Minus},         {"*", TokenKind::Star},
        {"/", TokenKind::Slash},         {"=", TokenKind::Equal},
        {"<", TokenKind::Less},          {">", TokenKind::Greater},
        {"&", TokenKind::Ampersand},
    });
    // Character by character: a library call per symbol tried costs more than the lexing.
    for (const auto& symbol : symbols) {
        // Compares at most two characters, so a longer symbol added to the table would match on
        // its first two alone. Past the end peek(1) is '\0', which equals no symbol's second
        // character.
        if (peek() == symbol.text[0] && (symbol.text.size() == 1 || peek(1) == symbol.text[1])) {
            std::size_t start = pos_;
            pos_ += symbol.text.size();
            emit(symbol.kind, start);
            return std::nullopt;
        }
    }
    return unexpected_character();
}

// Takes the UTF-8 continuation bytes (10xxxxxx) after the first byte as well, so the message shows
// a whole character and not a broken piece of one.
Lexer::Failure Lexer::unexpected_character() {
    std::size_t start = pos_++;
    while (pos_ < text_.size() && (static_cast<unsigned char>(peek()) & 0xC0) == 0x80) ++pos_;
    std::string_view what = text_.substr(start, pos_ - start);
    // Control characters are shown as a number, such as 0x01, since they would be invisible
    // between quotes.
    if (what.size() == 1 && static_cast<unsigned char>(what[0]) < 0x20) {
        return fail(start, pos_,
                    fmt::format("unexpected character 0x{:02X}", static_cast<unsigned>(what[0])));
    }
    return fail(start, pos_, fmt::format("unexpected character '{}'", what));
}

// On success the last element is the EndOfInput token; on an error the tokens gathered so far are
// discarded.
std::expected<std::vector<Token>, ParseError> tokenize(std::string_view text) {
    Lexer lexer(text);
    std::vector<Token> tokens;
    for (;;) {
        auto token = lexer.next();
        if (!token) return std::unexpected(std::move(token.error()));
        tokens.push_back(*token);
        if (token->kind == TokenKind::EndOfInput) return tokens;
    }
}

}  // namespace st_syntax
