#pragma once
// The standard functions that expressions may call, by upper-cased name.

#include <zq_plc_types/opcode.hpp>

#include <optional>
#include <string_view>

namespace zq_stc::codegen {

std::optional<zq_plc_types::Opcode> function_opcode(std::string_view upper_name);

}  // namespace zq_stc::codegen
