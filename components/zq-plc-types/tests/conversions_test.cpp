/*
 * Pins down how values of each kind convert to a 32-bit integer, a boolean, a float and a string.
 * Each test is a table of inputs and expected results run through one conversion, with the debug
 * form of the input as the failure message so that the kind is visible. Kinds without a meaningful
 * result are listed too, which fixes the default they give: 0, 0.0 or an empty string.
 */
#include "value_cases.hpp"

#include <gtest/gtest.h>
#include <zq_plc_types/conversions.hpp>

#include <limits>

namespace zq_plc_types {
namespace {

TEST(Conversions, ToInt) {
    // Integers and reals treat excess range differently. A Dword keeps its 32 bits, so 4294967295
    // becomes -1, while a Real is clamped, so 3.0e9 becomes 2147483647. In range, a Real is cut
    // toward zero: -2.7 gives -2. 2147483520 is the largest float below 2^31 and must come through
    // unclamped.
    const std::vector<ValueCase<std::int32_t>> cases{
        {PlcValue::boolean(true), 1},
        {PlcValue::boolean(false), 0},
        {PlcValue::byte(255), 255},
        {PlcValue::word(65535), 65535},
        {PlcValue::int_(-3), -3},
        {PlcValue::dint(-7), -7},
        {PlcValue::time(-5), -5},
        {PlcValue::dword(4294967295u), -1},
        {PlcValue::dword(2147483648u), std::numeric_limits<std::int32_t>::min()},
        {PlcValue::real(3.0e9f), 2147483647},
        {PlcValue::real(2147483520.0f), 2147483520},
        {PlcValue::real(-2147483648.0f), std::numeric_limits<std::int32_t>::min()},
        {PlcValue::real(-3.0e9f), std::numeric_limits<std::int32_t>::min()},
        {PlcValue::real(inf), 2147483647},
        {PlcValue::real(-inf), std::numeric_limits<std::int32_t>::min()},
        {PlcValue::real(nan), 0},
        {PlcValue::real(-2.7f), -2},
        {PlcValue::real(2.7f), 2},
        {PlcValue::string("12"), 0},
        {PlcValue::enumeration("Red"), 0},
        {PlcValue::array({PlcValue::dint(4)}), 0},
        {PlcValue::structure({{"a", PlcValue::dint(4)}}), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(to_int(c.value), c.expected) << debug_string(c.value);
}

TEST(Conversions, ToBool) {
    // Numbers are true when they differ from zero, which includes NaN but not -0.0. Texts and
    // aggregates are true when they are not empty, whatever they hold: "0" and an array with a
    // single FALSE both count as true.
    const std::vector<ValueCase<bool>> cases{
        {PlcValue::boolean(true), true},
        {PlcValue::byte(0), false},
        {PlcValue::byte(1), true},
        {PlcValue::int_(-1), true},
        {PlcValue::word(0), false},
        {PlcValue::dint(0), false},
        {PlcValue::time(1), true},
        {PlcValue::dword(0x80000000u), true},
        {PlcValue::real(nan), true},
        {PlcValue::real(-0.0f), false},
        {PlcValue::real(0.5f), true},
        {PlcValue::string(""), false},
        {PlcValue::string("0"), true},
        {PlcValue::enumeration(""), false},
        {PlcValue::enumeration("Red"), true},
        {PlcValue::array({}), false},
        {PlcValue::array({PlcValue::boolean(false)}), true},
        {PlcValue::structure({}), false},
        {PlcValue::structure({{"a", PlcValue::boolean(false)}}), true},
    };
    for (const auto& c : cases) EXPECT_EQ(to_bool(c.value), c.expected) << debug_string(c.value);
}

TEST(Conversions, ToReal) {
    // A float has 24 significant bits, so 4294967295 rounds up to 4294967296. A text is not
    // parsed: "3.5" gives 0.
    const std::vector<ValueCase<float>> cases{
        {PlcValue::boolean(true), 1.0f},
        {PlcValue::byte(255), 255.0f},
        {PlcValue::int_(-2), -2.0f},
        {PlcValue::dint(-100000), -100000.0f},
        {PlcValue::time(-5), -5.0f},
        {PlcValue::word(65535), 65535.0f},
        {PlcValue::dword(4294967295u), 4294967296.0f},
        {PlcValue::real(1.25f), 1.25f},
        {PlcValue::string("3.5"), 0.0f},
        {PlcValue::enumeration("Red"), 0.0f},
        {PlcValue::array({PlcValue::real(1)}), 0.0f},
        {PlcValue::structure({}), 0.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(to_real(c.value), c.expected) << debug_string(c.value);
}

TEST(Conversions, AsStr) {
    // Reals get three decimals here, against two in the display form. The float nearest to -0.0005
    // lies slightly beyond it, so rounding the exact binary value gives -0.001. Time, Word and
    // Dword give an empty string although Byte, Int and Dint give their digits.
    const std::vector<ValueCase<std::string>> cases{
        {PlcValue::boolean(true), "TRUE"},
        {PlcValue::boolean(false), "FALSE"},
        {PlcValue::byte(7), "7"},
        {PlcValue::int_(-12), "-12"},
        {PlcValue::dint(-2147483647 - 1), "-2147483648"},
        {PlcValue::real(2.0f), "2.000"},
        {PlcValue::real(1.5f), "1.500"},
        {PlcValue::real(-0.0005f), "-0.001"},
        {PlcValue::real(nan), "NaN"},
        {PlcValue::real(-inf), "-inf"},
        {PlcValue::string("abc"), "abc"},
        {PlcValue::enumeration("Red"), "Red"},
        {PlcValue::time(5), ""},
        {PlcValue::word(5), ""},
        {PlcValue::dword(5), ""},
        {PlcValue::array({PlcValue::dint(1)}), ""},
        {PlcValue::structure({{"a", PlcValue::dint(1)}}), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(as_str(c.value), c.expected) << debug_string(c.value);
}

}  // namespace
}  // namespace zq_plc_types
