/*
 * Declares the table of status names, which must stay sorted by code for the lookup's binary
 * search.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zq_opcua::ua {

struct StatusCodeName {
    std::uint32_t code;
    std::string_view name;
};

extern const std::array<StatusCodeName, 275> status_code_names;

}  // namespace zq_opcua::ua
