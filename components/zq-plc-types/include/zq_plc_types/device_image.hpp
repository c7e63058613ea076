#pragma once
// Compact device image for device runtimes: magic "TDR1", counts, 6-byte instructions, 5-byte
// slot values, slot names and pooled texts cut to 31 bytes, 10-byte mappings and a CRC-32
// trailer (reflected polynomial 0xEDB88320, initial value 0, no final inversion).
//
//   std::vector<IoMapping> mappings{{.slot = 2, .address = 100, .driver = 2, .direction = 1}};
//   std::vector<std::uint8_t> image = serialize_bytecode(module, mappings);
//
// Values that do not fit are cut, never rejected, so it cannot fail: the result is the bytes.

#include <zq_plc_types/io_mapping.hpp>
#include <zq_plc_types/module.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace zq_plc_types {

std::vector<std::uint8_t> serialize_bytecode(const CompiledModule& module,
                                             std::span<const IoMapping> mappings);

// Whether the module calls units of its own (a CallPou naming an entry of its unit table:
// functions, function blocks and their instances). The image carries no unit table, so a
// device cannot run such a module: it is refused rather than sent.
bool calls_own_units(const CompiledModule& module);

// Whether a variable of the module holds an array or a structure. The image keeps a number in
// their place, so a device cannot run such a module either.
bool holds_aggregates(const CompiledModule& module);

// The image's checksum: "abc" gives 0xCA6598D0, "123456789" 0x2DFD2D88, no bytes 0.
std::uint32_t device_crc32(std::span<const std::uint8_t> bytes);

}  // namespace zq_plc_types
