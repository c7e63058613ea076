#pragma once
// Number texts of the JSON grammar turned into values, independent of the process locale.

#include <json_io/value.hpp>

#include <optional>
#include <string_view>

namespace json_io::detail {

// `text` matches the JSON number grammar. Integers keep their kind (Unsigned, or Signed when
// negative) unless they do not fit 64 bits; "-0" and everything else becomes a Float.
// Nothing when the value is too large for a double.
std::optional<Value> number_from_text(std::string_view text, bool is_integer);

// The nearest double; nothing when the text is no number or too large in magnitude.
std::optional<double> double_from_text(std::string_view text);

}  // namespace json_io::detail
