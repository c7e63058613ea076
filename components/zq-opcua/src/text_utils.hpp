#pragma once
// Small text helpers of the client layer.

#include <string>
#include <string_view>

namespace zq_opcua::text_utils {

// Without leading and trailing white space.
std::string_view trimmed(std::string_view text);
// With the ASCII letters in lower case.
std::string lowered(std::string_view text);
// Whether the bytes are valid UTF-8.
bool is_utf8(std::string_view text);

}  // namespace zq_opcua::text_utils
