#pragma once
// A record's fields listed once, each with its key and member, in key order. The same list reads
// the record (as read_record does, with its texts) and writes it as an object in that key order:
//
//   constexpr std::tuple mapping_fields{json_io::required("variable", &IoMapping::variable),
//                                       json_io::optional("unit_id", &IoMapping::unit_id)};
//   json_io::Status read_value(const json_io::Value& v, IoMapping& m, json_io::Origin origin) {
//       return json_io::read_fields(v, origin, "IoMapping", m, mapping_fields);
//   }
//   json_io::Value to_json(const IoMapping& m) { return json_io::write_fields(m, mapping_fields); }
//
// A member is written as: a nested record through its own to_json (found by argument-dependent
// lookup), an empty std::optional as null, a vector as an array, a pair as a two-element array,
// anything else as the Value it converts to. A record passed as an rvalue gives its members up.

#include <json_io/read.hpp>
#include <json_io/value.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace json_io {

enum class Presence {
    Required,   // must be present when read
    Optional,   // may be missing when read (the member keeps its value); always written
    Omittable,  // may be missing when read; left out when written without content
};

template <typename Record, typename T>
struct MemberField {
    using record_type = Record;
    using value_type = T;
    std::string_view key;
    T Record::*member;
    Presence presence;
};

template <typename Record, typename T>
constexpr MemberField<Record, T> required(std::string_view key, T Record::*member) {
    return {key, member, Presence::Required};
}
template <typename Record, typename T>
constexpr MemberField<Record, T> optional(std::string_view key, T Record::*member) {
    return {key, member, Presence::Optional};
}
// Written only when it holds something: an optional with a value, a non-empty list.
template <typename Record, typename T>
constexpr MemberField<Record, T> omittable(std::string_view key, T Record::*member) {
    return {key, member, Presence::Omittable};
}

namespace detail {

template <typename T>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <typename T>
inline constexpr bool is_vector = false;
template <typename T>
inline constexpr bool is_vector<std::vector<T>> = true;
template <typename T>
inline constexpr bool is_pair = false;
template <typename A, typename B>
inline constexpr bool is_pair<std::pair<A, B>> = true;

template <typename T>
bool holds_something(const T& value) {
    if constexpr (is_optional<T>) {
        return value.has_value();
    } else if constexpr (requires { value.empty(); }) {
        return !value.empty();
    } else {
        return true;
    }
}

template <typename Record, typename Field>
constexpr void check_field_of() {
    static_assert(std::is_same_v<typename Field::record_type, std::remove_cvref_t<Record>>,
                  "every field of the list must be a member of the record");
}

}  // namespace detail

// The JSON form of one member value.
template <typename T>
Value to_value(T&& value) {
    using Plain = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<Plain, Value>) {
        return std::forward<T>(value);
    } else if constexpr (detail::is_optional<Plain>) {
        return value ? to_value(*std::forward<T>(value)) : Value(nullptr);
    } else if constexpr (detail::is_vector<Plain>) {
        Value out = Value::array();
        for (const auto& item : value) out.push_back(to_value(item));
        return out;
    } else if constexpr (detail::is_pair<Plain>) {
        Value out = Value::array();
        out.push_back(to_value(value.first));
        out.push_back(to_value(value.second));
        return out;
    } else if constexpr (std::is_constructible_v<Value, T&&>) {
        return Value(std::forward<T>(value));
    } else {
        return to_json(std::forward<T>(value));
    }
}

// Reads the record called `name` ("IoMapping") from its object or array form into `out`.
template <typename Record, typename... Fields>
Status read_fields(const Value& v, Origin origin, std::string_view name, Record& out,
                   const std::tuple<Fields...>& fields) {
    (detail::check_field_of<Record, Fields>(), ...);
    const auto bound = std::apply(
        [&](const Fields&... field) {
            return std::array<Field, sizeof...(Fields)>{
                Field{field.key, field.presence == Presence::Required, &(out.*field.member),
                      &detail::read_into<typename Fields::value_type>}...};
        },
        fields);
    return read_record_fields(v, origin, name, bound);
}

// The record as an object with the fields' keys in list order.
template <typename Record, typename... Fields>
Value write_fields(Record&& record, const std::tuple<Fields...>& fields) {
    (detail::check_field_of<Record, Fields>(), ...);
    Value out = Value::object();
    const auto write = [&](const auto& field) {
        auto&& member = static_cast<Record&&>(record).*field.member;
        if (field.presence == Presence::Omittable && !detail::holds_something(member)) return;
        out.insert(std::string(field.key), to_value(std::forward<decltype(member)>(member)));
    };
    std::apply([&](const Fields&... field) { (write(field), ...); }, fields);
    return out;
}

}  // namespace json_io
