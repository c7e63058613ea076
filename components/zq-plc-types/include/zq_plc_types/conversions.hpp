#pragma once
// Conversions of any PlcValue variant; none of them fails.
//
//   to_int(PlcValue::dword(0xFFFFFFFF))   == -1           (reinterpreted)
//   to_int(PlcValue::real(-2.7f))         == -2           (truncated, saturating, NaN -> 0)
//   to_bool(PlcValue::string("0"))        == true         (non-empty text)
//   to_real(PlcValue::dword(4294967295))  == 4294967296.f (as unsigned)
//   as_str(PlcValue::real(2.0f))          == "2.000"      (text of the string instructions)
//
// Texts, aggregates and enumerations give 0 / 0.0 to the numeric conversions.

#include <zq_plc_types/value.hpp>

#include <cstdint>
#include <string>

namespace zq_plc_types {

std::int32_t to_int(const PlcValue& value) noexcept;
bool to_bool(const PlcValue& value) noexcept;
float to_real(const PlcValue& value) noexcept;
// Bool "TRUE"/"FALSE"; Byte, Int, Dint decimal; Real with three decimals; String and Enum
// their text; Time, Word, Dword, Array and Struct the empty text.
std::string as_str(const PlcValue& value);

}  // namespace zq_plc_types
