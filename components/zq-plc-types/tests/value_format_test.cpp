/*
 * Checks the two texts of a PlcValue: the display form, with two decimals and unescaped strings,
 * and the debug form, which names each kind, escapes texts and writes reals so that they read back
 * exactly. Tables pair a value with its expected text. Further tests build very deep, wide or
 * widely shared values to check that both forms stop at their limits, and a last one reaches both
 * through fmt.
 */
#include "value_cases.hpp"

#include <gtest/gtest.h>
#include <zq_plc_types/value_format.hpp>

#include <limits>

namespace zq_plc_types {
namespace {

TEST(DisplayForm, Scalars) {
    // Strings get quotes but no escapes, so an inner quote or line break appears as it is, and the
    // text cannot be read back reliably. Enumerations appear as the bare name.
    const std::vector<ValueCase<std::string>> cases{
        {PlcValue::boolean(true), "TRUE"},
        {PlcValue::boolean(false), "FALSE"},
        {PlcValue::byte(255), "255"},
        {PlcValue::int_(-32768), "-32768"},
        {PlcValue::dint(-2147483647 - 1), "-2147483648"},
        {PlcValue::word(65535), "65535"},
        {PlcValue::dword(4294967295u), "4294967295"},
        {PlcValue::time(1500), "1500ms"},
        {PlcValue::time(-5), "-5ms"},
        {PlcValue::string("abc"), "'abc'"},
        {PlcValue::string("it's\n"), "'it's\n'"},
        {PlcValue::enumeration("Red"), "Red"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_string(c.value), c.expected);
}

TEST(DisplayForm, RealsRoundFromTheExactBinaryValue) {
    // Large values are written out in full without an exponent: 1e20f shows the exact integer the
    // float holds. Of the two ties, 0.125 goes down to 0.12 and 0.375 up to 0.38, since 2 and 8
    // are the even digits. NaN loses its sign, zero and infinity keep theirs.
    const std::vector<ValueCase<std::string>> cases{
        {PlcValue::real(2.5f), "2.50"},
        {PlcValue::real(2.675f), "2.67"},  // stored just below 2.675
        {PlcValue::real(1.005f), "1.00"},  // stored just below 1.005
        {PlcValue::real(0.125f), "0.12"},  // an exact tie goes to the even digit
        {PlcValue::real(0.375f), "0.38"},
        {PlcValue::real(-1.0f / 3.0f), "-0.33"},
        {PlcValue::real(-0.0f), "-0.00"},
        {PlcValue::real(16777216.0f), "16777216.00"},
        {PlcValue::real(1e20f), "100000002004087734272.00"},
        {PlcValue::real(nan), "NaN"},
        {PlcValue::real(-nan), "NaN"},
        {PlcValue::real(inf), "inf"},
        {PlcValue::real(-inf), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_string(c.value), c.expected);
}

// Items are formatted by the same rules as single values, so strings keep their quotes and reals
// their two decimals inside an array.
TEST(DisplayForm, Aggregates) {
    const std::vector<ValueCase<std::string>> cases{
        {PlcValue::array({PlcValue::int_(1), PlcValue::int_(2), PlcValue::int_(3)}), "[1, 2, 3]"},
        {PlcValue::array({}), "[]"},
        {PlcValue::structure({{"x", PlcValue::int_(1)}, {"y", PlcValue::boolean(true)}}),
         "(x:=1, y:=TRUE)"},
        {PlcValue::structure({}), "()"},
        {PlcValue::structure({{"a", PlcValue::array({PlcValue::int_(1), PlcValue::int_(2)})}}),
         "(a:=[1, 2])"},
        {PlcValue::array({PlcValue::string("a"), PlcValue::real(1.0f), PlcValue::time(2)}),
         "['a', 1.00, 2ms]"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_string(c.value), c.expected);
}

TEST(DebugForm, ScalarsAndTexts) {
    // The explicit length 9 is needed because the text contains a NUL, where a plain literal would
    // end. The bytes C2 85 are the control character U+0085 and are escaped as one code point,
    // while the printable C3 A9 stays. The space after \x7f ends that hex escape, which would
    // otherwise take in the c and the 1 as digits.
    const std::vector<ValueCase<std::string>> cases{
        {PlcValue::int_(-3), "Int(-3)"},
        {PlcValue::boolean(true), "Bool(true)"},
        {PlcValue::byte(7), "Byte(7)"},
        {PlcValue::dint(42), "Dint(42)"},
        {PlcValue::time(1500), "Time(1500)"},
        {PlcValue::word(65535), "Word(65535)"},
        {PlcValue::dword(4294967295u), "Dword(4294967295)"},
        {PlcValue::string("abc"), R"(String("abc"))"},
        {PlcValue::string("a\"b\\c\n\t\r"), R"(String("a\"b\\c\n\t\r"))"},
        {PlcValue::string(std::string("nul\0bell\x07", 9)), R"(String("nul\0bell\u{7}"))"},
        {PlcValue::string("del\x7f c1\xc2\x85 it's \xc3\xa9"),
         "String(\"del\\u{7f} c1\\u{85} it's \xc3\xa9\")"},
        {PlcValue::enumeration("Red"), R"(Enum("Red"))"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_string(c.value), c.expected);
}

// Plain notation reaches up to 1e15 and down to 0.0001 here, with the exponent in use at 1e16 and
// 1e-5, so the range differs from the JSON form. 16777216 is 2^24 and needs all its digits, while
// the largest float is settled by eight.
TEST(DebugForm, RealsAreShortestRoundTrip) {
    const std::vector<ValueCase<std::string>> cases{
        {PlcValue::real(1.5f), "Real(1.5)"},
        {PlcValue::real(1.0f), "Real(1.0)"},
        {PlcValue::real(0.1f), "Real(0.1)"},
        {PlcValue::real(-2.675f), "Real(-2.675)"},
        {PlcValue::real(0.0f), "Real(0.0)"},
        {PlcValue::real(-0.0f), "Real(-0.0)"},
        {PlcValue::real(16777216.0f), "Real(16777216.0)"},
        {PlcValue::real(1e15f), "Real(1000000000000000.0)"},
        {PlcValue::real(1e16f), "Real(1e16)"},
        {PlcValue::real(1e20f), "Real(1e20)"},
        {PlcValue::real(1.5e20f), "Real(1.5e20)"},
        {PlcValue::real(0.0001f), "Real(0.0001)"},
        {PlcValue::real(0.00001f), "Real(1e-5)"},
        {PlcValue::real(1.25e-7f), "Real(1.25e-7)"},
        {PlcValue::real(std::numeric_limits<float>::max()), "Real(3.4028235e38)"},
        {PlcValue::real(std::numeric_limits<float>::denorm_min()), "Real(1e-45)"},
        {PlcValue::real(nan), "Real(NaN)"},
        {PlcValue::real(inf), "Real(inf)"},
        {PlcValue::real(-inf), "Real(-inf)"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_string(c.value), c.expected);
}

// Fields appear as pairs of quoted name and value, and names are escaped like strings.
TEST(DebugForm, Aggregates) {
    const std::vector<ValueCase<std::string>> cases{
        {PlcValue::array({PlcValue::int_(1), PlcValue::boolean(false)}),
         "Array([Int(1), Bool(false)])"},
        {PlcValue::array({}), "Array([])"},
        {PlcValue::structure({{"a", PlcValue::int_(1)}, {"b\"", PlcValue::string("x")}}),
         R"(Struct([("a", Int(1)), ("b\"", String("x"))]))"},
        {PlcValue::structure({}), "Struct([])"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_string(c.value), c.expected);
}

// A structure whose two fields hold the one of the level below: 2^levels leaves in storage
// that the levels share, as a program that stores a structure into its own field builds.
PlcValue doubling(int levels) {
    PlcValue value = PlcValue::int_(1);
    for (int i = 0; i < levels; ++i) value = PlcValue::structure({{"a", value}, {"b", value}});
    return value;
}

// A depth of 0 gives the bare 7, and a depth of 2 displays as [[7]].
PlcValue nested_arrays(std::size_t depth) {
    PlcValue value = PlcValue::int_(7);
    for (std::size_t i = 0; i < depth; ++i) value = PlcValue::array({value});
    return value;
}

TEST(BoundedForms, NestingPastTheDepthLimitEndsInTheMarker) {
    const std::size_t n = format_depth_limit;
    // Exactly at the limit nothing is lost. One array more still opens and closes its brackets,
    // but its content becomes the marker.
    EXPECT_EQ(display_string(nested_arrays(n)), std::string(n, '[') + "7" + std::string(n, ']'));
    EXPECT_EQ(display_string(nested_arrays(n + 1)),
              std::string(n + 1, '[') + "..." + std::string(n + 1, ']'));
    const std::string debug = debug_string(nested_arrays(n + 1));
    EXPECT_NE(debug.find("Array([...])"), std::string::npos) << debug;
    // The value below the limit must not show up beside the marker.
    EXPECT_EQ(debug.find("Int(7)"), std::string::npos) << debug;
}

TEST(BoundedForms, TextsStopNearTheSizeLimit) {
    // Written out in full this would be 2^60 leaves, so the test could not finish unless the forms
    // stop by themselves while walking the value.
    const PlcValue doubled = doubling(60);
    // In the display form each item takes 8 characters with its separator, about 1.6 million in
    // all.
    std::vector<PlcValue> many(200'000, PlcValue::dint(123456));
    const PlcValue wide = PlcValue::array(std::move(many));
    for (const std::string& text : {display_string(doubled), debug_string(doubled),
                                    display_string(wide), debug_string(wide)}) {
        // The limit is not exact: the closing brackets and the marker still follow once it is
        // reached, and the 4096 gives room for them.
        EXPECT_LT(text.size(), format_size_limit + 4096);
        EXPECT_NE(text.find(", ..."), std::string::npos);
    }
    EXPECT_TRUE(display_string(wide).starts_with("[123456, 123456, "));
    // The marker takes the place of the remaining items, and the bracket is closed after it.
    EXPECT_TRUE(display_string(wide).ends_with(", ...]"));
    // The first field is followed downwards before its sibling, so the start of the text shows a
    // inside a.
    EXPECT_TRUE(display_string(doubled).starts_with("(a:=(a:=(a:="));
}

TEST(ValueFormatter, BracesGiveDisplayAndQuestionMarkGivesDebug) {
    PlcValue value = PlcValue::string("on");
    EXPECT_EQ(fmt::format("{} / {:?}", value, value), R"('on' / String("on"))");
}

}  // namespace
}  // namespace zq_plc_types
