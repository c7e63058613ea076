/*
 * Turns parsed `Value` trees into typed results and words the failures. The `read_value` overloads
 * check a value's kind before they touch `out`, while `read_record_fields` runs the reader stored
 * with a `Field` on the matching member or element, and `read_variant` maps a name to its index.
 * Failures come back as strings in `std::unexpected`; `describe` supplies the found part, and
 * `read_failure` adds a position when the origin calls for one.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <json_io/number_text.hpp>
#include <json_io/read.hpp>
#include <json_io/shown_text.hpp>

namespace json_io {

namespace {

// A found string as the failure texts quote it: in double quotes, with quotes, backslashes and
// control characters escaped; a long one only its start, and "…".
std::string debug_quoted(std::string_view text) {
    // Shortening comes before escaping, so the cut cannot fall inside an escape sequence. The
    // ellipsis goes after the closing quote, where it cannot be taken for part of the text.
    const std::string_view prefix = shown_prefix(text);
    std::string out = "\"";
    append_escaped(out, prefix, "\"\\");
    out += '"';
    if (prefix.size() < text.size()) out += "…";
    return out;
}

// Where a failure about a found value points: the reader has taken in a scalar whole (its last
// character), but stops just before the opening bracket of an array or object.
Position found_position(const Value& v) {
    if (!v.is_array() && !v.is_object()) return v.end_position();
    const Position begin = v.position();
    // An opening bracket at column 11 is therefore reported as column 10. A column of 0 stays 0
    // instead of dropping below it.
    return {begin.line, begin.column == 0 ? 0 : begin.column - 1};
}

// For a value whose kind is acceptable but whose content is not, such as an integer out of range;
// `invalid_type` covers the wrong kind.
std::string invalid_value(const Value& found, std::string_view expected, Origin origin) {
    return read_failure(fmt::format("invalid value: {}, expected {}", describe(found), expected),
                        found_position(found), origin);
}

std::string expected_variants(std::span<const std::string_view> names) {
    switch (names.size()) {
        case 0:
            return "there are no variants";
        case 1:
            return fmt::format("expected `{}`", names[0]);
        case 2:
            return fmt::format("expected `{}` or `{}`", names[0], names[1]);
        default:
            // The separator closes one name's backtick and opens the next one's, so names a, b and
            // c give "expected one of `a`, `b`, `c`".
            return fmt::format("expected one of `{}`", fmt::join(names, "`, `"));
    }
}

}  // namespace

// Scalars are shown with their content, strings and raw numbers in shortened form. Arrays, objects
// and raw JSON get only a word for their kind, so a large value cannot swell the message.
std::string describe(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null:
            return "null";
        case Value::Kind::Bool:
            return fmt::format("boolean `{}`", value.as_bool());
        case Value::Kind::Unsigned:
            return fmt::format("integer `{}`", value.as_unsigned());
        case Value::Kind::Signed:
            return fmt::format("integer `{}`", value.as_signed());
        case Value::Kind::Float:
            return fmt::format("floating point `{}`", float_text(value.as_float()));
        case Value::Kind::RawNumber:
            return fmt::format("number `{}`", shown_text(value.as_raw_number()));
        case Value::Kind::String:
            return "string " + debug_quoted(value.as_string());
        case Value::Kind::Array:
            return "sequence";
        case Value::Kind::Object:
            return "map";
        case Value::Kind::RawJson:
            return "JSON text";
    }
    return {};
}

std::string read_failure(std::string reason, Position at, Origin origin) {
    if (origin == Origin::Text && at.line != 0) {
        reason += fmt::format(" at line {} column {}", at.line, at.column);
    }
    return reason;
}

// The counterpart of `invalid_value` for a value of the wrong kind: the string "x" read as a bool
// gives `invalid type: string "x", expected a boolean`.
std::string invalid_type(const Value& found, std::string_view expected, Origin origin) {
    return read_failure(fmt::format("invalid type: {}, expected {}", describe(found), expected),
                        found_position(found), origin);
}

Status read_value(const Value& v, bool& out, Origin origin) {
    if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean", origin));
    out = v.as_bool();
    return {};
}

Status read_value(const Value& v, std::string& out, Origin origin) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string", origin));
    out = v.as_string();
    return {};
}

// Integers are accepted too, so 5 reads as 5.0. Those beyond 2^53 may be rounded, since a double
// cannot hold them all exactly.
Status read_value(const Value& v, double& out, Origin origin) {
    if (!v.is_number()) return std::unexpected(invalid_type(v, "f64", origin));
    out = v.as_double();
    return {};
}

Status read_value(const Value& v, float& out, Origin origin) {
    if (!v.is_number()) return std::unexpected(invalid_type(v, "f32", origin));
    // The number becomes a double first and is then narrowed, so digits beyond a float's precision
    // are lost without a failure.
    out = static_cast<float>(v.as_double());
    return {};
}

// Takes a value of any kind and so cannot fail, which is why the origin has no name here.
Status read_value(const Value& v, Value& out, Origin) {
    out = v;
    return {};
}

namespace detail {

std::string integer_name(bool is_signed, std::size_t bits) {
    return fmt::format("{}{}", is_signed ? 'i' : 'u', bits);
}

// Gives only a verdict and converts nothing. With the bounds of u16, 70000 fails against `max` and
// -1 against `min`, both as an invalid value, while 1.5 is neither integer kind and falls through
// to an invalid type.
Status check_integer(const Value& v, Origin origin, std::int64_t min, std::uint64_t max,
                     std::string_view name) {
    if (v.is_unsigned()) {
        if (v.as_unsigned() > max) return std::unexpected(invalid_value(v, name, origin));
        return {};
    }
    if (v.is_signed()) {
        if (v.as_signed() < min) return std::unexpected(invalid_value(v, name, origin));
        return {};
    }
    return std::unexpected(invalid_type(v, name, origin));
}

// Points at the end of the value, because a missing element shows only once the closing bracket is
// reached.
std::string invalid_length(const Value& v, std::size_t length, std::string_view expecting,
                           Origin origin) {
    return read_failure(fmt::format("invalid length {}, expected {}", length, expecting),
                        v.end_position(), origin);
}

// `v` must be an array. With `count` 2 and the text [1,2,3], the failure is "trailing characters"
// at the 3; for a value not from text it is "invalid length 3, expected fewer elements in array".
Status check_no_extra_elements(const Value& v, Origin origin, std::size_t count) {
    const Array& items = v.as_array();
    if (items.size() <= count) return {};
    if (origin == Origin::Text) {
        return std::unexpected(
            read_failure("trailing characters", items[count].position(), origin));
    }
    return std::unexpected(
        fmt::format("invalid length {}, expected fewer elements in array", items.size()));
}

}  // namespace detail

// Reads a record from an object by key, or from an array by position in the order of `fields`.
// Reading stops at the first failure, and targets filled before it keep their new values.
Status read_record_fields(const Value& v, Origin origin, std::string_view name,
                          std::span<const Field> fields) {
    if (v.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        for (const Member& member : v.as_object()) {
            std::size_t index = 0;
            while (index < fields.size() && fields[index].key != member.key) ++index;
            // A key that matches no field is skipped, even when it occurs twice; duplicates are
            // refused only for known fields.
            if (index == fields.size()) continue;
            // Tested before the member is read, so a repeated key cannot overwrite the target that
            // its first occurrence filled.
            if (seen[index]) {
                return std::unexpected(
                    read_failure(fmt::format("duplicate field `{}`", shown_text(member.key)),
                                 member.key_end, origin));
            }
            seen[index] = true;
            const Field& field = fields[index];
            if (auto status = field.read(member.value, field.target, origin); !status)
                return status;
        }
        // Runs after the members have been read, so a bad value is reported ahead of a missing
        // field. Of several missing fields the first in `fields` order is named, and an absent
        // optional one leaves its target as it was.
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!seen[i] && fields[i].required) {
                return std::unexpected(read_failure(
                    fmt::format("missing field `{}`", fields[i].key), v.end_position(), origin));
            }
        }
        return {};
    }
    if (v.is_array()) {
        const Array& items = v.as_array();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& field = fields[i];
            if (i < items.size()) {
                if (auto status = field.read(items[i], field.target, origin); !status)
                    return status;
            } else if (field.required) {
                // For a record Sample of three fields whose first is required, an empty array
                // gives "invalid length 0, expected struct Sample with 3 elements".
                return std::unexpected(detail::invalid_length(
                    v, i, fmt::format("struct {} with {} elements", name, fields.size()), origin));
            }
        }
        return detail::check_no_extra_elements(v, origin, fields.size());
    }
    return std::unexpected(invalid_type(v, fmt::format("struct {}", name), origin));
}

// Accepts a variant as a plain string or as an object with one key whose value is null, so "on"
// and {"on": null} give the same index into `names`.
std::expected<std::size_t, std::string> read_variant(const Value& v, Origin origin,
                                                     std::span<const std::string_view> names) {
    auto lookup = [&](const std::string& variant,
                      Position at) -> std::expected<std::size_t, std::string> {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == variant) return i;
        }
        return std::unexpected(read_failure(
            fmt::format("unknown variant `{}`, {}", shown_text(variant), expected_variants(names)),
            at, origin));
    };
    if (v.is_string()) return lookup(v.as_string(), v.end_position());
    if (!v.is_object()) return std::unexpected(invalid_type(v, "string or map", origin));
    const Object& members = v.as_object();
    // Rejects the empty object as well, which makes the `members[0]` accesses below valid.
    if (members.size() != 1)
        return std::unexpected(invalid_value(v, "map with a single key", origin));
    auto index = lookup(members[0].key, members[0].key_end);
    // The name is looked up first, so an unknown variant is reported as such even when its value
    // is not null either.
    if (index && !members[0].value.is_null()) {
        return std::unexpected(invalid_type(members[0].value, "unit", origin));
    }
    return index;
}

}  // namespace json_io
