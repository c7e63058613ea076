#pragma once
// The one place where texts become JSON strings (standard escaping, UTF-8 kept).

#include <string>
#include <string_view>

namespace zq_plc_types {

void append_json_string(std::string& out, std::string_view text);

}  // namespace zq_plc_types
