#pragma once
// Number texts built on the shortest digits that read back to the same value.
//
//   float_text(1.0)          "1.0"       float_text(0.1f)  "0.1" (shortest for a 32-bit float)
//   float_text(1e20)         "1e20"      float_text(1.5e-7) "1.5e-7"
//   float_text(NAN)          "null"      (the JSON form of a value that is not finite)
//   plain_decimal_text(2.0)  "2"         plain_decimal_text(1e12) "1000000000000" (never an
//   exponent) debug_float_text(1.0f)   "1.0"       debug_float_text(1e16) "1e16" (exponent below
//   1e-4 and from 1e16)
//
// float_text writes whole values with ".0", switches to an exponent beyond 16 integer digits
// (13 for a 32-bit float) and below 1e-5 (1e-6), and writes exponents without "+" or padding.

#include <string>

namespace json_io {

// The JSON number text of a finite value; "null" for NaN and infinities.
std::string float_text(double value);
std::string float_text(float value);

// Decimal text without exponent; whole values without fraction; "NaN", "inf", "-inf".
std::string plain_decimal_text(double value);

// The text of a value that is not finite: "NaN", "inf" or "-inf". JSON has no number for
// them, so the value forms that must not lose them carry this text as a string.
std::string non_finite_text(double value);

// Debug text of a float: decimal with at least one fractional digit for 1e-4 <= |v| < 1e16 (and
// zero), otherwise shortest digits with an exponent ("1e-7", "1.5e20"); "NaN", "inf", "-inf".
std::string debug_float_text(double value);
std::string debug_float_text(float value);

}  // namespace json_io
