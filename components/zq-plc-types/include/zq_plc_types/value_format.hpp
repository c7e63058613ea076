#pragma once
// Display and debug texts of a PlcValue.
//
//   display_string(PlcValue::real(2.675f))  == "2.67"     (watch display value, messages)
//   display_string(PlcValue::time(1500))    == "1500ms"
//   display_string(PlcValue::string("ab"))  == "'ab'"
//   debug_string(PlcValue::int_(-3))        == "Int(-3)"  (inside machine error messages)
//   debug_string(PlcValue::string("a\"b"))  == "String(\"a\\\"b\")"
//   fmt::format("{} / {:?}", v, v)          // display / debug through fmt
//
// Reals display with two decimals rounded from the exact binary value; NaN prints "NaN" and
// infinities "inf" / "-inf" in both forms. The debug form writes reals as the shortest text
// that reads back to the same float ("1.0", "0.1", "1e20").
//
// A module need not come from our compiler, and one that stores a structure into its own field
// doubles the value at every scan. Both forms therefore write an array or structure nested
// deeper than format_depth_limit, and the items after the text passed format_size_limit, as
// elided_marker: "[[[...]]]", "[1, 2, ...]". The bounded JSON form (json_form.hpp) stops at
// the same depth, and after format_value_limit values.

#include <fmt/format.h>
#include <zq_plc_types/value.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace zq_plc_types {

inline constexpr std::size_t format_depth_limit = 32;
inline constexpr std::size_t format_size_limit = 64 * 1024;
inline constexpr std::size_t format_value_limit = 8192;
inline constexpr std::string_view elided_marker = "...";

// What a bounded JSON form may still write of a value: the values left, the depth reached.
struct FormatBudget {
    std::size_t values = format_value_limit;
    std::size_t depth = 0;

    void take() {
        if (values > 0) --values;
    }
    // Whether the items of an aggregate at this depth go as a whole.
    bool too_deep(bool no_items) const { return depth >= format_depth_limit && !no_items; }
};

void append_display(std::string& out, const PlcValue& value);
void append_debug(std::string& out, const PlcValue& value);
std::string display_string(const PlcValue& value);
std::string debug_string(const PlcValue& value);

}  // namespace zq_plc_types

// "{}" writes the display form, "{:?}" the debug form.
template <>
struct fmt::formatter<zq_plc_types::PlcValue> {
    bool debug = false;

    constexpr auto parse(fmt::format_parse_context& ctx) {
        auto it = ctx.begin();
        if (it != ctx.end() && *it == '?') {
            debug = true;
            ++it;
        }
        if (it != ctx.end() && *it != '}') throw fmt::format_error("invalid PlcValue format");
        return it;
    }

    template <typename FormatContext>
    auto format(const zq_plc_types::PlcValue& value, FormatContext& ctx) const {
        std::string text;
        if (debug) {
            zq_plc_types::append_debug(text, value);
        } else {
            zq_plc_types::append_display(text, value);
        }
        return fmt::format_to(ctx.out(), "{}", text);
    }
};
