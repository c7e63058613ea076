/*
 * Writes values as JSON text, compact or indented, straight into a caller's string.
 * `Writer::value` walks a tree and calls the same methods a caller can use to write piece by
 * piece. Before a value or key, `before_value` settles the comma and line break from `after_key_`,
 * `depth_` and `first_in_container_`; calls must therefore come in document order, with `key`
 * before a member's value and an end call for each begin.
 */
#include "utf8.hpp"

#include <json_io/write.hpp>

#include <charconv>
#include <cmath>

namespace json_io {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The escape of an ASCII byte, or empty when it is written as it is.
std::string_view short_escape(unsigned char c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            return {};
    }
}

// The longest 64-bit results have 20 characters, such as -9223372036854775808, so the buffer
// suffices and the `to_chars` result needs no error check.
template <typename Integer>
void append_integer(std::string& out, Integer n) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, result.ptr);
}

}  // namespace

void append_string_literal(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t run_start = i;
        // Gathers bytes that need no change, so they are appended in one go. The run may be empty
        // when two special characters stand side by side.
        while (i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
            ++i;
        }
        out.append(text.substr(run_start, i - run_start));
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const auto sequence = detail::next_utf8_sequence(text, i);
            // An invalid run becomes one replacement character, so the output is valid UTF-8
            // whatever bytes come in.
            out.append(sequence.valid ? text.substr(i, sequence.length) : replacement_character);
            i += sequence.length;
        } else if (const std::string_view escape = short_escape(c); !escape.empty()) {
            out.append(escape);
            ++i;
        } else {
            constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            ++i;
        }
    }
    out += '"';
}

void Writer::before_value() {
    // `key` has already placed the comma and line break for this member, so its value follows on
    // the same line.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (depth_ == 0) return;
    if (!first_in_container_) out_ += ',';
    first_in_container_ = false;
    new_line();
}

void Writer::new_line() {
    if (style_ != Style::Pretty) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
}

// `before_value` has to run while depth and flag still describe the parent, because the bracket is
// itself an element there.
void Writer::open(char bracket) {
    before_value();
    out_ += bracket;
    ++depth_;
    first_in_container_ = true;
}

void Writer::close(char bracket) {
    // Lowering the depth first puts the closing bracket at the indentation of the line that opened
    // it. An empty container gets no line break and stays `[]` or `{}`.
    --depth_;
    if (!first_in_container_) new_line();
    out_ += bracket;
    // The closed container was an element of its parent, so the parent now has at least one. That
    // is why a single flag serves every depth.
    first_in_container_ = false;
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void Writer::signed_number(std::int64_t n) {
    before_value();
    append_integer(out_, n);
}

void Writer::unsigned_number(std::uint64_t n) {
    before_value();
    append_integer(out_, n);
}

// JSON has no notation for NaN or infinity; `float_text` yields "null" for them.
void Writer::number(double d) {
    before_value();
    out_ += float_text(d);
}

// The text is copied without a check or escaping, so it must already be valid JSON.
void Writer::raw_number(std::string_view text) {
    before_value();
    out_ += text;
}

void Writer::string(std::string_view text) {
    before_value();
    append_string_literal(out_, text);
}

void Writer::begin_array() {
    open('[');
}

void Writer::end_array() {
    close(']');
}

void Writer::begin_object() {
    open('{');
}

void Writer::end_object() {
    close('}');
}

// A key takes the comma and indentation that its member needs, and the flag set at the end stops
// the value from adding them again.
void Writer::key(std::string_view key) {
    before_value();
    append_string_literal(out_, key);
    out_ += style_ == Style::Pretty ? ": " : ":";
    after_key_ = true;
}

// Recurses once per nesting level. Members are written in stored order, duplicates included.
void Writer::value(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            null();
            break;
        case Value::Kind::Bool:
            boolean(v.as_bool());
            break;
        case Value::Kind::Unsigned:
            unsigned_number(v.as_unsigned());
            break;
        case Value::Kind::Signed:
            signed_number(v.as_signed());
            break;
        case Value::Kind::Float:
            number(v.as_float());
            break;
        case Value::Kind::RawNumber:
            raw_number(v.as_raw_number());
            break;
        case Value::Kind::RawJson:
            raw_number(v.as_raw_json());  // written like a raw number: verbatim, in its place
            break;
        case Value::Kind::String:
            string(v.as_string());
            break;
        case Value::Kind::Array:
            begin_array();
            for (const Value& element : v.as_array()) value(element);
            end_array();
            break;
        case Value::Kind::Object:
            begin_object();
            for (const Member& member : v.as_object()) {
                key(member.key);
                value(member.value);
            }
            end_object();
            break;
    }
}

std::string write_compact(const Value& value) {
    std::string out;
    Writer(out, Style::Compact).value(value);
    return out;
}

std::string write_pretty(const Value& value) {
    std::string out;
    Writer(out, Style::Pretty).value(value);
    return out;
}

}  // namespace json_io
