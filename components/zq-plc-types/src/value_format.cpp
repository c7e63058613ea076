/*
 * Formats values as text in two forms: a display form close to how values are written in PLC
 * source, and a debug form that names the kind of each value. The public functions record where
 * their text starts and enter the recursive versions, which carry that start and the nesting depth
 * in a Bound. Both forms pass their aggregates to append_joined, where the depth and size limits
 * are applied. Scalars and texts are written whole, whatever the size.
 */
#include "real_text.hpp"

#include <json_io/number_text.hpp>
#include <zq_plc_types/value_format.hpp>

namespace zq_plc_types {

namespace {

// Decodes the UTF-8 sequence at `at` when it is one of the C1 control characters.
bool is_c1_control(std::string_view text, std::size_t at) {
    // U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F. The length test comes first
    // so that a lone 0xC2 at the end does not read past the text.
    return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xC2 &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                // This continues the for loop, skipping the code after the switch that would
                // append the character a second time.
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", c);
        } else if (is_c1_control(text, i)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Where a text began and how deep the value being written lies in the one written.
struct Bound {
    // An offset into the output string, so text the caller had there before does not count toward
    // the size limit.
    std::size_t start;
    std::size_t depth;

    // The start stays the same at every level, which makes the size limit apply to the outermost
    // value as a whole.
    Bound inner() const { return {start, depth + 1}; }
};

// Writes the items, or the marker where the nesting or the text grew past its limit.
template <typename Items, typename AppendItem>
void append_joined(std::string& out, Bound bound, const Items& items, AppendItem append_item) {
    // An empty aggregate has nothing to hide and is left as plain brackets even at the limit.
    if (bound.depth >= format_depth_limit && !items.empty()) {
        out += elided_marker;
        return;
    }
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ", ";
        first = false;
        // Tested only between items, so a single long item can carry the text past the limit.
        // After a cut inside a nested list, an outer list with items left also stops with its own
        // marker. The callers still close their brackets.
        if (out.size() - bound.start > format_size_limit) {
            out += elided_marker;
            return;
        }
        append_item(item);
    }
}

void append_display(std::string& out, const PlcValue& value, Bound bound);
void append_debug(std::string& out, const PlcValue& value, Bound bound);

}  // namespace

void append_display(std::string& out, const PlcValue& value) {
    append_display(out, value, Bound{out.size(), 0});
}

void append_debug(std::string& out, const PlcValue& value) {
    append_debug(out, value, Bound{out.size(), 0});
}

namespace {

// A Real 2.5 gives 2.50, a Time 5 gives 5ms, an Array [1, 2] and a Struct (a:=1, b:=TRUE). Numbers
// of different kinds can look alike here; append_debug tells them apart.
void append_display(std::string& out, const PlcValue& value, Bound bound) {
    switch (value.kind()) {
        case ValueKind::Bool:
            out += value.as_bool() ? "TRUE" : "FALSE";
            return;
        case ValueKind::Byte:
            fmt::format_to(std::back_inserter(out), "{}", value.as_byte());
            return;
        case ValueKind::Int:
            fmt::format_to(std::back_inserter(out), "{}", value.as_int());
            return;
        case ValueKind::Dint:
            fmt::format_to(std::back_inserter(out), "{}", value.as_dint());
            return;
        case ValueKind::Word:
            fmt::format_to(std::back_inserter(out), "{}", value.as_word());
            return;
        case ValueKind::Dword:
            fmt::format_to(std::back_inserter(out), "{}", value.as_dword());
            return;
        case ValueKind::Real:
            out += fixed_real_text(value.as_real(), 2);
            return;
        case ValueKind::Time:
            fmt::format_to(std::back_inserter(out), "{}ms", value.as_time());
            return;
        case ValueKind::String:
            out += '\'';
            // The text goes in without escapes, unlike the quoted form in append_debug.
            out += value.text();
            out += '\'';
            return;
        case ValueKind::Enum:
            out += value.text();
            return;
        case ValueKind::Array:
            out += '[';
            append_joined(out, bound, value.as_array(),
                          [&](const PlcValue& item) { append_display(out, item, bound.inner()); });
            out += ']';
            return;
        case ValueKind::Struct:
            out += '(';
            append_joined(out, bound, value.as_struct(), [&](const StructField& field) {
                out += field.name;
                out += ":=";
                append_display(out, field.value, bound.inner());
            });
            out += ')';
            return;
    }
}

// Wraps each payload in its kind: Int(5), Array([Int(1), Int(2)]) or Struct([("a", Int(1))]).
void append_debug(std::string& out, const PlcValue& value, Bound bound) {
    out += variant_name(value.kind());
    out += '(';
    switch (value.kind()) {
        case ValueKind::Bool:
            out += value.as_bool() ? "true" : "false";
            break;
        case ValueKind::Real:
            out += json_io::debug_float_text(value.as_real());
            break;
        case ValueKind::Time:
            // Time has its own case because the display form would add the ms suffix.
            fmt::format_to(std::back_inserter(out), "{}", value.as_time());
            break;
        case ValueKind::String:
        case ValueKind::Enum:
            append_quoted(out, value.text());
            break;
        case ValueKind::Array:
            out += '[';
            append_joined(out, bound, value.as_array(),
                          [&](const PlcValue& item) { append_debug(out, item, bound.inner()); });
            out += ']';
            break;
        case ValueKind::Struct:
            out += '[';
            append_joined(out, bound, value.as_struct(), [&](const StructField& field) {
                out += '(';
                append_quoted(out, field.name);
                out += ", ";
                append_debug(out, field.value, bound.inner());
                out += ')';
            });
            out += ']';
            break;
        default:
            // Byte, Int, Dint, Word and Dword arrive here; their display form is already the bare
            // number.
            append_display(out, value, bound);
            break;
    }
    out += ')';
}

}  // namespace

std::string display_string(const PlcValue& value) {
    std::string out;
    append_display(out, value);
    return out;
}

std::string debug_string(const PlcValue& value) {
    std::string out;
    append_debug(out, value);
    return out;
}

}  // namespace zq_plc_types
