#pragma once
// Texts of 32-bit reals shared by the display, debug, string and JSON forms.

#include <string>

namespace zq_plc_types {

// Fixed-point with `decimals` digits, rounded from the exact binary value; "NaN", "inf",
// "-inf" for the values without digits.
std::string fixed_real_text(float value, int decimals);

// Shortest text that reads back to the same float, for finite values only. Plain decimal
// notation while the decimal exponent k (10^(k-1) <= |value| < 10^k) lies in
// (plain_above, plain_up_to], always with a digit after the point ("1.0", "0.001");
// exponent notation otherwise ("1e20", "1.5e-7"). Zero is "0.0" or "-0.0".
std::string shortest_real_text(float value, int plain_above, int plain_up_to);

}  // namespace zq_plc_types
