#pragma once

#include <string_view>

namespace zq_grpc::pb {

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace zq_grpc::pb
