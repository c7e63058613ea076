/*
 * Converts between JSON values and OPC UA variants. Towards a variant, the name of the data type
 * selects the check and the C++ type, which in turn selects the alternative stored. Towards JSON,
 * the stored alternative alone decides, and what JSON cannot express becomes null.
 */
#include "zq_opcua/opcua_client.hpp"

#include <cmath>
#include <limits>

namespace zq_opcua::opcua_client {
namespace {

// A whole number within the signed 64-bit range, as the JSON reader classified it.
std::optional<std::int64_t> as_integer(const json_io::Value& value) {
    if (value.is_signed()) return value.as_signed();
    // Compared while still unsigned, so that 2^63 and above are refused instead of turning
    // negative in the cast.
    if (value.is_unsigned() &&
        value.as_unsigned() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
        return static_cast<std::int64_t>(value.as_unsigned());
    }
    return std::nullopt;
}

// Only the 64-bit range is checked, not that of T: 70000 as Int16 becomes 70000 - 65536 = 4464.
template <typename T>
std::expected<Variant, std::string> integer_variant(const json_io::Value& value) {
    auto integer = as_integer(value);
    if (!integer) return std::unexpected("expected integer");
    return static_cast<T>(*integer);  // keeps the low-order bits
}

// Depends on the JSON reader classing the number as unsigned, so negative numbers and fractions
// are refused. A value too large for T is reduced like a signed one: 65537 as UInt16 becomes 1.
template <typename T>
std::expected<Variant, std::string> unsigned_variant(const json_io::Value& value) {
    if (!value.is_unsigned()) return std::unexpected("expected unsigned integer");
    return static_cast<T>(value.as_unsigned());
}

// The cast to float matters beyond rounding, as it makes the variant hold a float and not a
// double.
std::expected<Variant, std::string> number_variant(const json_io::Value& value, bool single) {
    if (!value.is_number()) return std::unexpected("expected number");
    if (single) return static_cast<float>(value.as_double());
    return value.as_double();
}

// Clamps the ticks at both ends: zero and below give 0, and end_of_time_ticks and above give the
// largest signed 64-bit number.
json_io::Value date_time_json(ua::DateTime time) {
    if (time.ticks <= 0) return std::int64_t{0};
    if (time.ticks >= ua::DateTime::end_of_time_ticks)
        return std::numeric_limits<std::int64_t>::max();
    return time.ticks;
}

}  // namespace

// Names are compared exactly, including case. A name not listed, such as "Byte" or "boolean", is
// treated as Double and so accepts numbers only.
std::expected<Variant, std::string> json_to_variant(const json_io::Value& value,
                                                    std::string_view data_type) {
    if (data_type == "Boolean") {
        if (!value.is_bool()) return std::unexpected("expected bool");
        return value.as_bool();
    }
    if (data_type == "Int16") return integer_variant<std::int16_t>(value);
    if (data_type == "Int32") return integer_variant<std::int32_t>(value);
    if (data_type == "Int64") return integer_variant<std::int64_t>(value);
    if (data_type == "UInt16") return unsigned_variant<std::uint16_t>(value);
    if (data_type == "UInt32") return unsigned_variant<std::uint32_t>(value);
    if (data_type == "UInt64") return unsigned_variant<std::uint64_t>(value);
    if (data_type == "Float") return number_variant(value, true);
    if (data_type == "String") {
        if (!value.is_string()) return std::unexpected("expected string");
        return value.as_string();
    }
    return number_variant(value, false);  // "Double" and every other name
}

json_io::Value variant_to_json(const Variant& value) {
    // Smaller integers are widened to the 64-bit type of the same signedness, so no value changes.
    struct ToJson {
        json_io::Value operator()(std::monostate) const { return nullptr; }
        json_io::Value operator()(bool v) const { return v; }
        json_io::Value operator()(std::int8_t v) const { return std::int64_t{v}; }
        json_io::Value operator()(std::uint8_t v) const { return std::uint64_t{v}; }
        json_io::Value operator()(std::int16_t v) const { return std::int64_t{v}; }
        json_io::Value operator()(std::uint16_t v) const { return std::uint64_t{v}; }
        json_io::Value operator()(std::int32_t v) const { return std::int64_t{v}; }
        json_io::Value operator()(std::uint32_t v) const { return std::uint64_t{v}; }
        json_io::Value operator()(std::int64_t v) const { return v; }
        json_io::Value operator()(std::uint64_t v) const { return v; }
        // Widening is exact, so the float nearest to 0.1 appears as about 0.10000000149.
        json_io::Value operator()(float v) const { return (*this)(static_cast<double>(v)); }
        json_io::Value operator()(double v) const {
            // JSON has no notation for NaN or infinity.
            if (!std::isfinite(v)) return nullptr;
            return v;
        }
        json_io::Value operator()(const std::string& v) const { return v; }
        json_io::Value operator()(ua::DateTime v) const { return date_time_json(v); }
        json_io::Value operator()(const ua::OtherVariant&) const { return nullptr; }
    };
    return std::visit(ToJson{}, value);
}

}  // namespace zq_opcua::opcua_client
