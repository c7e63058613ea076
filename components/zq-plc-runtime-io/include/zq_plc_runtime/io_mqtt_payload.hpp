#pragma once
// Payload texts of the MQTT driver: how a written value travels, and how a received payload
// is read back into a value.

#include <zq_plc_types/value.hpp>

#include <cstdint>
#include <span>
#include <string>

namespace zq_plc_runtime::io_mqtt {

// "0"/"1" and "true"/"false" (any case) are Bool, then a 32-bit decimal integer is Dint, then
// a decimal or inf/infinity/nan number is Real; anything else, invalid UTF-8 included, is Dint 0.
// White space around the text does not count.
zq_plc_types::PlcValue parse_cache(std::span<const std::uint8_t> payload);

// Bool as "true"/"false", integers in decimal, Real with six decimals ("NaN", "inf", "-inf");
// Time, String, Dword and aggregates as the empty payload.
std::string payload_text(const zq_plc_types::PlcValue& value);

}  // namespace zq_plc_runtime::io_mqtt
