#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace zq_mqtt::client_pub::detail {

// Empty once white space is trimmed away.
inline bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace zq_mqtt::client_pub::detail
