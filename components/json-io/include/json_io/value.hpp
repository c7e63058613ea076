#pragma once
// A parsed or built JSON value.
//
//   json_io::Value reply = json_io::Value::object();
//   reply.insert("success", true);
//   reply.insert("count", 3);                                  // integers keep their kind
//   reply.insert("real", json_io::Value::raw_number("1.0"));   // number text written verbatim
//   reply.insert("items", json_io::Value::array());
//   reply.insert("module", json_io::Value::raw_json(module_text));  // JSON text written verbatim
//   if (const json_io::Value* v = parsed.find("path"); v && v->is_string()) use(v->as_string());
//
// Objects keep their members in source order, duplicates included (`find` answers the last one,
// as a map would hold it). Non-negative integers are `Unsigned`, negative ones `Signed`, anything
// with a fraction or exponent (or too large for 64 bits) `Float`. Values read from text carry the
// 1-based line and column where they begin and end; built values carry line 0.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json_io {

struct Position {
    std::uint32_t line = 0;    // 1-based; 0 for a value that was not read from text
    std::uint32_t column = 0;  // 1-based byte column
    friend bool operator==(const Position&, const Position&) = default;
};

// A whole JSON value that the caller has already written as compact text (a large record
// serialised once, instead of a tree of many small values); writers copy it verbatim.
struct RawJson {
    std::string text;
    friend bool operator==(const RawJson&, const RawJson&) = default;
};

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

// A number whose text the caller has already chosen ("1.0", "0.1"); writers copy it verbatim.
struct RawNumber {
    std::string text;
    friend bool operator==(const RawNumber&, const RawNumber&) = default;
};

class Value {
  public:
    // The order matches the alternatives of the storage below.
    enum class Kind : std::uint8_t {
        Null,
        Bool,
        Unsigned,
        Signed,
        Float,
        RawNumber,
        String,
        Array,
        Object,
        RawJson
    };

    Value() = default;
    Value(std::nullptr_t);
    Value(bool b);
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T n);
    Value(double d);
    Value(float f);  // widened exactly: 0.1f is 0.10000000149011612
    Value(RawNumber n);
    Value(std::string s);
    Value(std::string_view s);
    Value(const char* s);
    Value(Array a);
    Value(Object o);

    static Value array();
    static Value object();
    static Value raw_number(std::string text);
    static Value raw_json(std::string text);

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_unsigned() const { return kind() == Kind::Unsigned; }
    bool is_signed() const { return kind() == Kind::Signed; }
    bool is_float() const { return kind() == Kind::Float; }
    bool is_integer() const { return is_unsigned() || is_signed(); }
    bool is_number() const { return is_integer() || is_float() || kind() == Kind::RawNumber; }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Accessors; the value must be of that kind.
    bool as_bool() const { return std::get<bool>(data_); }
    std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
    std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
    double as_float() const { return std::get<double>(data_); }
    // Any number kind as a double (a raw number text is parsed).
    double as_double() const;
    const std::string& as_raw_number() const { return std::get<RawNumber>(data_).text; }
    const std::string& as_raw_json() const { return std::get<RawJson>(data_).text; }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    std::string& as_string() { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Object& as_object() { return std::get<Object>(data_); }

    // The last member with this key, or nullptr (also when this is no object).
    const Value* find(std::string_view key) const;
    // Appends an element (this must be an array) or a member (this must be an object).
    Value& push_back(Value element);
    Value& insert(std::string key, Value value);

    // Where the value begins and ends (its last character) in the text it was read from.
    Position position() const { return begin_; }
    Position end_position() const { return end_; }
    void set_positions(Position begin, Position end) {
        begin_ = begin;
        end_ = end;
    }

    // Compares content only, not positions.
    friend bool operator==(const Value& a, const Value& b);

  private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, RawNumber, std::string,
                 Array, Object, RawJson>
        data_;
    Position begin_;
    Position end_;
};

struct Member {
    std::string key;
    Value value;
    Position key_end;  // the closing quote of the key, when read from text
    friend bool operator==(const Member& a, const Member& b) {
        return a.key == b.key && a.value == b.value;
    }
};

inline bool operator==(const Value& a, const Value& b) {
    return a.data_ == b.data_;
}

// Defined here, where Member is complete: building the storage may need to destroy it.
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value::Value(T n) {
    if constexpr (std::signed_integral<T>) {
        if (n < 0) {
            data_ = static_cast<std::int64_t>(n);
            return;
        }
    }
    data_ = static_cast<std::uint64_t>(n);
}
inline Value::Value(double d) : data_(d) {}
inline Value::Value(float f) : data_(static_cast<double>(f)) {}
inline Value::Value(RawNumber n) : data_(std::move(n)) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}
inline Value Value::array() {
    return Value(Array{});
}
inline Value Value::object() {
    return Value(Object{});
}
inline Value Value::raw_number(std::string text) {
    return Value(RawNumber{std::move(text)});
}
inline Value Value::raw_json(std::string text) {
    Value v;
    v.data_ = RawJson{std::move(text)};
    return v;
}

// Sorts the members of every object in the tree by the bytes of their keys; of members sharing a
// key only the last stays. This is the form of generic JSON objects (converted structures,
// request bodies built by the backend).
void sort_keys(Value& value);

}  // namespace json_io
