#pragma once
// Fixed-point text of 32-bit reals shared by the display form and the string conversion.

#include <string>

namespace zq_plc_types {

// Fixed-point with `decimals` digits, rounded from the exact binary value; "NaN", "inf",
// "-inf" for the values without digits.
std::string fixed_real_text(float value, int decimals);

}  // namespace zq_plc_types
