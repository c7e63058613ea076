/*
 * Parses one JSON text into a Value tree by recursive descent, strictly by the grammar and without
 * repairing bad input. A single Parser walks the text with one read offset: parse_value looks at
 * the next byte and hands over to the method for that kind, and objects and arrays call back into
 * parse_value for their contents. Each step returns false on failure after storing a ParseError,
 * and callers pass that false straight up, so the first error ends the parse. Line counting
 * happens while whitespace is skipped, which lets values record where they begin and end.
 */
#include "number_parse.hpp"
#include "utf8.hpp"

#include <fmt/format.h>
#include <json_io/parse.hpp>

#include <optional>

namespace json_io {

std::string ParseError::message() const {
    return fmt::format("{} at line {} column {}", reason, line, column);
}

namespace {

// Between steps, pos_ is the offset of the next unread byte. The parse methods expect it on the
// first byte of their construct and leave it just past the last one; whitespace around a construct
// is the caller's to skip.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    // document := ws value ws
    std::expected<Value, ParseError> parse_document() {
        Value value;
        skip_whitespace();
        if (parse_value(value, 0)) {
            skip_whitespace();
            // The returned false is dropped here because the stored error decides the result
            // below.
            if (pos_ < text_.size()) fail_here("trailing characters");
        }
        if (error_) return std::unexpected(std::move(*error_));
        return value;
    }

  private:
    // value := object | array | string | number | "true" | "false" | "null"
    bool parse_value(Value& out, int depth) {
        // `depth` counts the containers already open around this value. Objects and arrays return
        // directly because close() sets their positions; the other kinds get theirs after the
        // switch.
        if (at_end()) return fail_here("EOF while parsing a value");
        const Position begin = here();
        switch (text_[pos_]) {
            case '{':
                return parse_object(out, depth + 1);
            case '[':
                return parse_array(out, depth + 1);
            case '"': {
                std::string text;
                if (!parse_string(text)) return false;
                out = Value(std::move(text));
                break;
            }
            case 't':
                if (!parse_literal("true")) return false;
                out = Value(true);
                break;
            case 'f':
                if (!parse_literal("false")) return false;
                out = Value(false);
                break;
            case 'n':
                if (!parse_literal("null")) return false;
                out = Value();
                break;
            default:
                if (!parse_number(out)) return false;
                break;
        }
        out.set_positions(begin, last_consumed());
        return true;
    }

    // object := "{" ws [ member ( ws "," ws member )* ] ws "}"     member := string ws ":" ws value
    bool parse_object(Value& out, int depth) {
        // Bounds the recursion, and so the stack, for deeply nested input. Tested before the
        // bracket is consumed, so the error points at the bracket that goes one level too deep.
        if (depth > max_depth) return fail_here("recursion limit exceeded");
        const Position begin = here();
        ++pos_;
        Object members;
        skip_whitespace();
        // The only place where a closing brace may come without a member before it. At the end of
        // the text the loop's first check reports the error.
        if (!at_end() && text_[pos_] == '}') return close(out, std::move(members), begin);
        for (;;) {
            if (at_end()) return fail_here("EOF while parsing an object");
            if (text_[pos_] != '"') return fail_here("key must be a string");
            Member member;
            if (!parse_string(member.key)) return false;
            // Taken before whitespace is skipped, while the closing quote is still the last
            // consumed byte.
            member.key_end = last_consumed();
            skip_whitespace();
            if (at_end()) return fail_here("EOF while parsing an object");
            if (text_[pos_] != ':') return fail_here("expected `:`");
            ++pos_;
            skip_whitespace();
            // Passed on unchanged, since parse_value itself adds the level for a nested container.
            if (!parse_value(member.value, depth)) return false;
            // A repeated key is appended like any other, so duplicates stay in source order.
            members.push_back(std::move(member));
            skip_whitespace();
            if (at_end()) return fail_here("EOF while parsing an object");
            if (text_[pos_] == '}') return close(out, std::move(members), begin);
            if (text_[pos_] != ',') return fail_here("expected `,` or `}`");
            ++pos_;
            skip_whitespace();
            // Gives {"a":1,} its own message; otherwise the next round would report "key must be a
            // string".
            if (!at_end() && text_[pos_] == '}') return fail_here("trailing comma");
        }
    }

    // array := "[" ws [ value ( ws "," ws value )* ] ws "]"
    bool parse_array(Value& out, int depth) {
        if (depth > max_depth) return fail_here("recursion limit exceeded");
        const Position begin = here();
        ++pos_;
        Array elements;
        skip_whitespace();
        if (!at_end() && text_[pos_] == ']') return close(out, std::move(elements), begin);
        for (;;) {
            Value element;
            // Also covers the end of the text after "[" or a comma, which is therefore reported as
            // a missing value and not as an unfinished list.
            if (!parse_value(element, depth)) return false;
            elements.push_back(std::move(element));
            skip_whitespace();
            if (at_end()) return fail_here("EOF while parsing a list");
            if (text_[pos_] == ']') return close(out, std::move(elements), begin);
            if (text_[pos_] != ',') return fail_here("expected `,` or `]`");
            ++pos_;
            skip_whitespace();
            // Without this, [1,] would fail in parse_number as "expected value".
            if (!at_end() && text_[pos_] == ']') return fail_here("trailing comma");
        }
    }

    template <typename Container>
    bool close(Value& out, Container items, Position begin) {
        // Consumes the closing bracket first, so that last_consumed() yields its position as the
        // container's end.
        ++pos_;
        out = Value(std::move(items));
        out.set_positions(begin, last_consumed());
        return true;
    }

    // string := '"' ( unescaped | "\" escape )* '"'
    bool parse_string(std::string& out) {
        // Skips the opening quote, which the caller has already seen.
        ++pos_;
        for (;;) {
            const std::size_t run_start = pos_;
            while (pos_ < text_.size()) {
                // Unsigned, because as a negative char a byte from 0x80 up would pass for a
                // control character. Plain ASCII is gathered into a run and copied at once; the
                // four cases that break the run are handled below.
                const auto c = static_cast<unsigned char>(text_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++pos_;
            }
            out.append(text_.substr(run_start, pos_ - run_start));
            if (at_end()) return fail_here("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                if (!parse_escape(out)) return false;
            } else if (c < 0x20) {
                return fail_here(
                    "control character (\\u0000-\\u001F) found while parsing a string");
            } else {
                const auto sequence = detail::next_utf8_sequence(text_, pos_);
                // Bad bytes are refused here, not replaced by U+FFFD as the writers do.
                if (!sequence.valid) return fail_here("invalid UTF-8 in string");
                out.append(text_.substr(pos_, sequence.length));
                pos_ += sequence.length;
            }
        }
    }

    // escape := ["\/bfnrt] | "u" hex4 (a high surrogate must be followed by "\u" and a low one)
    bool parse_escape(std::string& out) {
        ++pos_;
        if (at_end()) return fail_here("EOF while parsing a string");
        // The escape letter is consumed at once, so errors about it refer to pos_ - 1.
        const char c = text_[pos_++];
        switch (c) {
            case '"':
                out += '"';
                return true;
            case '\\':
                out += '\\';
                return true;
            case '/':
                out += '/';
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default:
                return fail_at(pos_ - 1, "invalid escape");
        }
        std::uint32_t code = 0;
        if (!parse_hex4(code)) return false;
        // A low surrogate is valid only as the second half of a pair, which is read below, so one
        // met first is an error.
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return fail_at(pos_ - 1, "lone trailing surrogate in hex escape");
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            // Near the end of the text substr gives fewer than two bytes, which fails the
            // comparison and is reported as a lone surrogate.
            if (text_.substr(pos_, 2) != "\\u") {
                return fail_at(pos_ - 1, "lone leading surrogate in hex escape");
            }
            pos_ += 2;
            std::uint32_t low = 0;
            if (!parse_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
                return fail_at(pos_ - 1, "lone leading surrogate in hex escape");
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code);
        return true;
    }

    // Reads exactly four digits of either case and adds them to `code`, which must start at zero.
    // On a bad digit pos_ stays on it, so the error points there.
    bool parse_hex4(std::uint32_t& code) {
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail_here("EOF while parsing a string");
            const char c = text_[pos_];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return fail_here("invalid escape");
            }
            code = code * 16 + digit;
            ++pos_;
        }
        return true;
    }

    // Expects a code point that is no surrogate, which parse_escape ensures. U+20AC takes the
    // three-byte branch and becomes E2 82 AC; U+0000 is stored as a NUL byte in the string.
    static void append_utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Does not look at what follows the word: "truex" yields true, and the caller then fails on
    // the "x".
    bool parse_literal(std::string_view word) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (at_end()) return fail_here("EOF while parsing a value");
            if (text_[pos_] != word[i])
                return fail_here(i == 0 ? "expected value" : "expected ident");
            ++pos_;
        }
        return true;
    }

    // number := "-"? ( "0" | [1-9][0-9]* ) ( "." [0-9]+ )? ( [eE] [+-]? [0-9]+ )?
    bool parse_number(Value& out) {
        const std::size_t start = pos_;
        // parse_value sends every byte that starts no other kind here, so a stray character ends
        // up as "expected value".
        const bool negative = text_[pos_] == '-';
        if (negative) {
            ++pos_;
            if (at_end()) return fail_here("EOF while parsing a value");
            if (!is_digit(text_[pos_])) return fail_here("invalid number");
        } else if (!is_digit(text_[pos_])) {
            return fail_here("expected value");
        }
        // A leading zero stands alone: in "012" the number ends after the 0 and the caller rejects
        // the "12".
        if (text_[pos_] == '0') {
            ++pos_;
        } else {
            skip_digits();
        }
        // Decided by the spelling, not the value: "1.0" and "1e2" become Float although both are
        // whole.
        bool is_integer = true;
        if (!at_end() && text_[pos_] == '.') {
            is_integer = false;
            ++pos_;
            if (!expect_digits()) return false;
        }
        if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            is_integer = false;
            ++pos_;
            if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (!expect_digits()) return false;
        }
        auto number = detail::number_from_text(text_.substr(start, pos_ - start), is_integer);
        // Only too large a magnitude gets here: 1e400 is refused, while 1e-400 reads as zero. An
        // integer beyond 64 bits, such as 18446744073709551616, becomes a Float.
        if (!number) return fail_at(pos_ - 1, "number out of range");
        out = std::move(*number);
        return true;
    }

    // Requires at least one digit, so "1." and "1e+" are errors.
    bool expect_digits() {
        if (at_end()) return fail_here("EOF while parsing a value");
        if (!is_digit(text_[pos_])) return fail_here("invalid number");
        skip_digits();
        return true;
    }

    void skip_digits() {
        while (!at_end() && is_digit(text_[pos_])) ++pos_;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    void skip_whitespace() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                // The only place where lines are counted. This is enough because a raw line feed
                // inside a string is refused as a control character. "\r\n" counts as one line,
                // and a lone "\r" starts none.
                ++line_;
                line_start_ = pos_ + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }

    bool at_end() const { return pos_ >= text_.size(); }

    // The position of the next byte (values never span lines except through whitespace).
    Position here() const { return {line_, static_cast<std::uint32_t>(pos_ - line_start_ + 1)}; }
    // The column of the byte before pos_; call it before skipping whitespace. In [1] it gives
    // column 2 once the 1 is read, but after a skipped line feed it would give column 0 of the
    // next line.
    Position last_consumed() const {
        return {line_, static_cast<std::uint32_t>(pos_ - line_start_)};
    }

    // Like fail_at, returns false every time, so a caller can fail and return in one statement.
    bool fail_here(std::string reason) { return fail_at(pos_, std::move(reason)); }

    // Reports the byte at `offset` (or the end of the text): its line and 1-based column.
    bool fail_at(std::size_t offset, std::string reason) {
        const std::size_t end = offset < text_.size() ? offset + 1 : text_.size();
        ParseError error{std::move(reason), 1, 0};
        for (std::size_t i = 0; i < end; ++i) {
            if (text_[i] == '\n') {
                ++error.line;
                error.column = 0;
            } else {
                ++error.column;
            }
        }
        error_ = std::move(error);
        return false;
    }

    // A view only: the caller's text must outlive the parser.
    std::string_view text_;
    std::size_t pos_ = 0;
    std::uint32_t line_ = 1;
    // Offset of the first byte of the current line; columns are byte distances from it.
    std::size_t line_start_ = 0;
    std::optional<ParseError> error_;
};

}  // namespace

// Uses a new Parser for each call, since parse_document consumes its state. The result owns copies
// of its strings, so the text may go away afterwards.
std::expected<Value, ParseError> parse(std::string_view text) {
    return Parser(text).parse_document();
}

}  // namespace json_io
