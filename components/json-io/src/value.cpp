/*
 * Implements number conversion, lookup, appending and key sorting for `Value`. Objects hold their
 * members in insertion order and may repeat a key; `find` and `sort_keys` both let the last one
 * win.
 */
#include "number_parse.hpp"

#include <json_io/value.hpp>

#include <algorithm>
#include <cmath>

namespace json_io {

double Value::as_double() const {
    switch (kind()) {
        case Kind::Unsigned:
            return static_cast<double>(as_unsigned());
        case Kind::Signed:
            return static_cast<double>(as_signed());
        case Kind::RawNumber:
            return detail::double_from_text(as_raw_number()).value_or(NAN);
        default:
            return as_float();
    }
}

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    const Object& members = as_object();
    // Searching from the back makes the last duplicate win.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

Value& Value::push_back(Value element) {
    return as_array().emplace_back(std::move(element));
}

// Appends without looking for an existing key, so inserting a key again leaves both members in
// place. The member's key position stays at its default.
Value& Value::insert(std::string key, Value value) {
    return as_object().emplace_back(Member{std::move(key), std::move(value), {}}).value;
}

void sort_keys(Value& value) {
    if (value.is_array()) {
        for (Value& element : value.as_array()) sort_keys(element);
        return;
    }
    if (!value.is_object()) return;
    Object& members = value.as_object();
    // Stability keeps equal keys in source order, which the pass below relies on: b:1, a:2, b:3
    // sorts to a:2, b:1, b:3 and ends as a:2, b:3.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    // Of equal keys the last one (in source order) wins.
    Object unique;
    unique.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Compares with the next member rather than the previous one, whose key may already have
        // been moved away.
        if (i + 1 < members.size() && members[i + 1].key == members[i].key) continue;
        unique.push_back(std::move(members[i]));
    }
    members = std::move(unique);
    for (Member& member : members) sort_keys(member.value);
}

}  // namespace json_io
