#pragma once
// Fixed-width binary form of a module, sent to the remote runtime service: fields in
// declaration order, little-endian fixed-width integers, 8-byte lengths before texts and
// lists, 4-byte variant indices for opcodes and values; no header, no trailer.
//
//   std::vector<std::uint8_t> bytes = serialize_fixed_width(module);
//   // a module named "P" with empty lists: 49 bytes
//
// It cannot fail: the result is the bytes themselves.

#include <zq_plc_types/module.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq_plc_types {

// Exact size of the image, used to reserve it in one step.
std::size_t fixed_width_size(const CompiledModule& module);
std::vector<std::uint8_t> serialize_fixed_width(const CompiledModule& module);

}  // namespace zq_plc_types
