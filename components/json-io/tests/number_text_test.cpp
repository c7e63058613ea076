/*
 * Pins the exact text of floating-point numbers in three forms: JSON, plain decimal and debug. The
 * cases sit on both sides of the points where a form switches to an exponent, and those points
 * differ between forms and between float and double.
 */
#include <gtest/gtest.h>
#include <json_io/number_text.hpp>

#include <cmath>
#include <limits>

namespace {

using json_io::debug_float_text;
using json_io::float_text;
using json_io::plain_decimal_text;

TEST(NumberText, DoubleJsonForm) {
    EXPECT_EQ(float_text(1.0), "1.0");
    EXPECT_EQ(float_text(0.0), "0.0");
    EXPECT_EQ(float_text(-0.0), "-0.0");
    EXPECT_EQ(float_text(0.1), "0.1");
    EXPECT_EQ(float_text(-2.5), "-2.5");
    // Widening 0.1f keeps the float's rounding error, so the shortest digits that identify the
    // double are longer than "0.1".
    EXPECT_EQ(float_text(static_cast<double>(0.1f)), "0.10000000149011612");
    EXPECT_EQ(float_text(1e15), "1000000000000000.0");
    EXPECT_EQ(float_text(1e16), "1e16");
    EXPECT_EQ(float_text(1.5e16), "1.5e16");
    EXPECT_EQ(float_text(123456.789), "123456.789");
    EXPECT_EQ(float_text(0.0001), "0.0001");
    // The last plain power of ten on the small side, as 1e15 is on the large side; one step
    // further in either direction brings the exponent.
    EXPECT_EQ(float_text(0.00001), "0.00001");
    EXPECT_EQ(float_text(0.000001), "1e-6");
    EXPECT_EQ(float_text(1.5e-7), "1.5e-7");
    EXPECT_EQ(float_text(1e300), "1e300");
    EXPECT_EQ(float_text(std::numeric_limits<double>::max()), "1.7976931348623157e308");
    EXPECT_EQ(float_text(5e-324), "5e-324");
    EXPECT_EQ(float_text(NAN), "null");
    EXPECT_EQ(float_text(INFINITY), "null");
    EXPECT_EQ(float_text(-INFINITY), "null");
}

TEST(NumberText, SingleJsonFormUsesTheShortestDigitsOfTheFloat) {
    EXPECT_EQ(float_text(1.0f), "1.0");
    EXPECT_EQ(float_text(0.1f), "0.1");
    EXPECT_EQ(float_text(3.4028235e38f), "3.4028235e38");
    // 2^24, written digit for digit although it has more than seven digits.
    EXPECT_EQ(float_text(16777216.0f), "16777216.0");
    EXPECT_EQ(float_text(1e13f), "1e13");
    EXPECT_EQ(float_text(1e12f), "1000000000000.0");

    // A float stays plain one decimal place further down than a double, whose 0.000001 becomes
    // "1e-6", but takes an exponent from 1e13 instead of 1e16.
    EXPECT_EQ(float_text(1e-6f), "0.000001");
    EXPECT_EQ(float_text(1e-7f), "1e-7");
    EXPECT_EQ(float_text(std::nanf("")), "null");
}

TEST(NumberText, PlainDecimalNeverUsesAnExponent) {
    EXPECT_EQ(plain_decimal_text(2.9), "2.9");
    // Unlike the JSON form, a whole number gets no ".0" here.
    EXPECT_EQ(plain_decimal_text(2.0), "2");
    EXPECT_EQ(plain_decimal_text(-2.9), "-2.9");
    EXPECT_EQ(plain_decimal_text(1e12), "1000000000000");
    EXPECT_EQ(plain_decimal_text(1e-7), "0.0000001");
    EXPECT_EQ(plain_decimal_text(0.0), "0");
    // This form spells out non-finite values, where the JSON form gives "null".
    EXPECT_EQ(plain_decimal_text(NAN), "NaN");
    EXPECT_EQ(plain_decimal_text(-INFINITY), "-inf");
}

TEST(NumberText, DebugFormSwitchesToAnExponentOutsideItsRange) {
    EXPECT_EQ(debug_float_text(1.5f), "1.5");
    EXPECT_EQ(debug_float_text(1.0f), "1.0");
    EXPECT_EQ(debug_float_text(0.0001), "0.0001");
    // The JSON form still writes this value as "0.00001"; the debug form switches one power of ten
    // earlier.
    EXPECT_EQ(debug_float_text(0.00001), "1e-5");
    EXPECT_EQ(debug_float_text(1e15), "1000000000000000.0");
    EXPECT_EQ(debug_float_text(1e16), "1e16");
    EXPECT_EQ(debug_float_text(-1.25e20f), "-1.25e20");
    EXPECT_EQ(debug_float_text(0.0), "0.0");
    EXPECT_EQ(debug_float_text(INFINITY), "inf");
}

}  // namespace
