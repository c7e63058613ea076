#pragma once
// Typed reading of JSON values into records, with the reader's standard failure texts:
//   missing field `port`            duplicate field `files`
//   invalid type: floating point `10.5`, expected u64     (found: null, boolean `true`,
//       integer `5`, string "10", sequence, map; expected: u8..u64, i8..i64, f32, f64,
//       a boolean, a string, a sequence, a tuple of size 2, struct Name, string or map)
//   invalid value: integer `70000`, expected u16
//   invalid length 2, expected struct IoDriverConfig with 10 elements
//   unknown variant `grpc`, expected `WebSocket` or `Grpc`
// Reading from text (Origin::Text) appends " at line L column C", and reports an array that is too
// long as "trailing characters"; reading a parsed value (Origin::Value, command arguments) adds no
// position and says "invalid length N, expected fewer elements in array". The position is that of
// the last character of a wrong scalar, the character before the bracket of a wrong array or
// object, the closing bracket for a missing field or a short array, the closing quote of a
// duplicate key, and the first extra element of a long array.
//
// A record declares its fields once, in key order; the same declaration reads the object form
// (any key order, unknown keys ignored, a known key twice refused, missing keys reported in key
// order after the whole object was read) and the array form (values in key order; it may end
// early only where every later field is optional):
//
//   json_io::Status read_value(const json_io::Value& v, IoDriverConfig& c, json_io::Origin o) {
//       return json_io::read_record(v, o, "IoDriverConfig",
//                                   json_io::required("protocol", c.protocol),
//                                   json_io::required("host", c.host),
//                                   json_io::required("port", c.port),        // std::uint16_t
//                                   json_io::optional("unit_id", c.unit_id)); // keeps its value
//   }
//   auto config = json_io::read<IoDriverConfig>(args_value);          // std::expected<T, string>
//   auto project = json_io::read_text<ProjectFile>(file_text);        // parse + read
//
// A record that is also written lists its fields by member instead (record.hpp), and that one
// list serves both directions.
//
// Put such a read_value next to the record (found by argument-dependent lookup). Built in:
// bool, integers (range-checked, no fraction or exponent), float, double (any number), std::string,
// Value (any JSON), std::optional<T> (null reads as empty), std::vector<T>, std::pair<A, B> (a
// two-element array). read_variant reads a unit enumeration.

#include <json_io/parse.hpp>
#include <json_io/value.hpp>

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json_io {

enum class Origin { Text, Value };

using Status = std::expected<void, std::string>;

// What the failure texts say was found: "integer `5`", "string \"10\"", "sequence", ...
std::string describe(const Value& value);

// Appends " at line L column C" to `reason` when reading from text.
std::string read_failure(std::string reason, Position at, Origin origin);
// "invalid type: {describe(found)}, expected {expected}" with the position.
std::string invalid_type(const Value& found, std::string_view expected, Origin origin);

Status read_value(const Value& v, bool& out, Origin origin);
Status read_value(const Value& v, std::string& out, Origin origin);
Status read_value(const Value& v, double& out, Origin origin);
Status read_value(const Value& v, float& out, Origin origin);
Status read_value(const Value& v, Value& out, Origin origin);
template <std::integral T>
requires(!std::same_as<T, bool>) Status read_value(const Value& v, T& out, Origin origin);
template <typename T>
Status read_value(const Value& v, std::optional<T>& out, Origin origin);
template <typename T>
Status read_value(const Value& v, std::vector<T>& out, Origin origin);
template <typename A, typename B>
Status read_value(const Value& v, std::pair<A, B>& out, Origin origin);

// Reads a whole value as T.
template <typename T>
std::expected<T, std::string> read(const Value& v, Origin origin = Origin::Value) {
    T out{};
    if (auto status = read_value(v, out, origin); !status) return std::unexpected(status.error());
    return out;
}

// Parses `text` and reads it as T; every failure ends in " at line L column C".
template <typename T>
std::expected<T, std::string> read_text(std::string_view text) {
    auto value = parse(text);
    if (!value) return std::unexpected(value.error().message());
    return read<T>(*value, Origin::Text);
}

// ---- records ----

struct Field {
    std::string_view key;
    bool required;
    void* target;
    Status (*read)(const Value& v, void* target, Origin origin);
};

namespace detail {
template <typename T>
Status read_into(const Value& v, void* target, Origin origin) {
    return read_value(v, *static_cast<T*>(target), origin);
}
}  // namespace detail

// A field that must be present.
template <typename T>
Field required(std::string_view key, T& target) {
    return Field{key, true, &target, &detail::read_into<T>};
}
// A field that may be missing; then `target` keeps the value it has.
template <typename T>
Field optional(std::string_view key, T& target) {
    return Field{key, false, &target, &detail::read_into<T>};
}

// Reads the record called `name` ("IoDriverConfig") from its object or array form.
Status read_record_fields(const Value& v, Origin origin, std::string_view name,
                          std::span<const Field> fields);

template <typename... Fields>
Status read_record(const Value& v, Origin origin, std::string_view name, Fields... fields) {
    const std::array<Field, sizeof...(Fields)> all{fields...};
    return read_record_fields(v, origin, name, all);
}

// Reads a unit enumeration: the variant name as a string, or an object with that name as its one
// key and null as its value. Answers the index of the name in `names`.
std::expected<std::size_t, std::string> read_variant(const Value& v, Origin origin,
                                                     std::span<const std::string_view> names);

// ---- built-in templates ----

namespace detail {
std::string integer_name(bool is_signed, std::size_t bits);
// Refuses anything but an integer in [min, max].
Status check_integer(const Value& v, Origin origin, std::int64_t min, std::uint64_t max,
                     std::string_view name);
// Refuses an array of more than `count` elements: "trailing characters" at the first extra one
// (text) or "invalid length N, expected fewer elements in array".
Status check_no_extra_elements(const Value& v, Origin origin, std::size_t count);
// "invalid length {v's length}, expected {expecting}" at the end of the array.
std::string invalid_length(const Value& v, std::size_t length, std::string_view expecting,
                           Origin origin);
}  // namespace detail

template <std::integral T>
requires(!std::same_as<T, bool>) Status read_value(const Value& v, T& out, Origin origin) {
    using limits = std::numeric_limits<T>;
    auto status = detail::check_integer(v, origin, static_cast<std::int64_t>(limits::min()),
                                        static_cast<std::uint64_t>(limits::max()),
                                        detail::integer_name(limits::is_signed, sizeof(T) * 8));
    if (!status) return status;
    out = v.is_unsigned() ? static_cast<T>(v.as_unsigned()) : static_cast<T>(v.as_signed());
    return {};
}

template <typename T>
Status read_value(const Value& v, std::optional<T>& out, Origin origin) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T inner{};
    if (auto status = read_value(v, inner, origin); !status) return status;
    out = std::move(inner);
    return {};
}

template <typename T>
Status read_value(const Value& v, std::vector<T>& out, Origin origin) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence", origin));
    out.clear();
    out.reserve(v.as_array().size());
    for (const Value& element : v.as_array()) {
        T item{};
        if (auto status = read_value(element, item, origin); !status) return status;
        out.push_back(std::move(item));
    }
    return {};
}

template <typename A, typename B>
Status read_value(const Value& v, std::pair<A, B>& out, Origin origin) {
    constexpr std::string_view expecting = "a tuple of size 2";
    if (!v.is_array()) return std::unexpected(invalid_type(v, expecting, origin));
    const Array& items = v.as_array();
    if (!items.empty()) {
        if (auto status = read_value(items[0], out.first, origin); !status) return status;
    }
    if (items.size() > 1) {
        if (auto status = read_value(items[1], out.second, origin); !status) return status;
    }
    if (items.size() < 2) {
        return std::unexpected(detail::invalid_length(v, items.size(), expecting, origin));
    }
    return detail::check_no_extra_elements(v, origin, 2);
}

}  // namespace json_io
