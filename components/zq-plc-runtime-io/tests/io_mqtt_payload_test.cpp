/*
 * Pins down the two conversions between MQTT payloads and PLC values as tables: parse_cache turns
 * received bytes into a value, and payload_text turns a value into the text to publish. Parsing
 * has no error result; what it cannot read becomes the integer 0. The last test joins both
 * directions and shows where the kind of a value changes on the way.
 */
#include "zq_plc_runtime/io_mqtt_payload.hpp"

#include <gtest/gtest.h>
#include <zq_plc_types/value_format.hpp>

#include <cmath>
#include <limits>

namespace {

using zq_plc_runtime::io_mqtt::parse_cache;
using zq_plc_runtime::io_mqtt::payload_text;
using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

// The length is passed on explicitly, so payloads with an embedded zero byte or invalid UTF-8
// reach the parser whole.
PlcValue parse(std::string_view text) {
    return parse_cache({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The payload is a std::string and not a C string, because one case contains a zero byte that
// would otherwise cut it short.
struct ParseCase {
    std::string payload;
    PlcValue expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the failing case by its
// payload.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << '"' << c.payload << '"';
}

class ParseCache : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCache, ReadsThePayloadAsItsValue) {
    const ParseCase& c = GetParam();
    PlcValue value = parse(c.payload);
    // The kind is compared by itself so that a payload read as the wrong type, such as a real in
    // place of an integer, is reported as that.
    EXPECT_EQ(value.kind(), c.expected.kind()) << zq_plc_types::debug_string(value);
    EXPECT_EQ(value, c.expected) << zq_plc_types::debug_string(value);
}

// The cases follow the order of the attempts. Surrounding white space is dropped, then the text is
// tried as a boolean, as a 32-bit signed integer and as a floating-point number, and 0 is the
// fallback. So "1" is true, "01" is the integer 1, and "2147483648", one above the integer range,
// becomes a real. Numbers too large for a float become infinity with their sign, and numbers too
// small become 0. White space inside the text, hex digits and underscores make it unreadable.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseCache,
    testing::Values(
        // Booleans come first, so the digits 0 and 1 alone are booleans.
        ParseCase{" TRUE ", PlcValue::boolean(true)}, ParseCase{"fAlSe", PlcValue::boolean(false)},
        ParseCase{"0", PlcValue::boolean(false)}, ParseCase{"1", PlcValue::boolean(true)},
        ParseCase{"\t1\r\n", PlcValue::boolean(true)},
        ParseCase{"\xc2\xa0"
                  "1\xe3\x80\x80",
                  PlcValue::boolean(true)},  // Unicode spaces
        ParseCase{"00", PlcValue::dint(0)}, ParseCase{"01", PlcValue::dint(1)},
        ParseCase{"-17", PlcValue::dint(-17)}, ParseCase{"+5", PlcValue::dint(5)},
        ParseCase{"-0", PlcValue::dint(0)}, ParseCase{"2147483647", PlcValue::dint(2147483647)},
        ParseCase{"-2147483648", PlcValue::dint(-2147483647 - 1)},
        // Beyond 32 bits an integer text still reads as a number.
        ParseCase{"2147483648", PlcValue::real(2147483648.0f)},
        ParseCase{"1.5", PlcValue::real(1.5f)}, ParseCase{"1e3", PlcValue::real(1000.0f)},
        ParseCase{"-.5", PlcValue::real(-0.5f)}, ParseCase{"2.", PlcValue::real(2.0f)},
        ParseCase{"+1.25E+2", PlcValue::real(125.0f)},
        ParseCase{"0.1", PlcValue::real(0.1f)},  // narrowed from the double 0.1
        ParseCase{"inf", PlcValue::real(std::numeric_limits<float>::infinity())},
        ParseCase{"-Infinity", PlcValue::real(-std::numeric_limits<float>::infinity())},
        ParseCase{"1e39", PlcValue::real(std::numeric_limits<float>::infinity())},
        ParseCase{"1e400", PlcValue::real(std::numeric_limits<float>::infinity())},
        ParseCase{"-1e400", PlcValue::real(-std::numeric_limits<float>::infinity())},
        ParseCase{"1e-400", PlcValue::real(0.0f)},
        ParseCase{"0.0000000001e-400", PlcValue::real(0.0f)},
        // Nothing else reads as a value.
        ParseCase{"abc", PlcValue::dint(0)}, ParseCase{"", PlcValue::dint(0)},
        ParseCase{"   ", PlcValue::dint(0)}, ParseCase{"+", PlcValue::dint(0)},
        ParseCase{"-", PlcValue::dint(0)}, ParseCase{"+-5", PlcValue::dint(0)},
        ParseCase{".", PlcValue::dint(0)}, ParseCase{"1e", PlcValue::dint(0)},
        ParseCase{"0x10", PlcValue::dint(0)}, ParseCase{"1_000", PlcValue::dint(0)},
        ParseCase{"nan(1)", PlcValue::dint(0)}, ParseCase{"1 2", PlcValue::dint(0)},
        ParseCase{"tru", PlcValue::dint(0)}, ParseCase{"on", PlcValue::dint(0)},
        ParseCase{"4\xff", PlcValue::dint(0)},  // invalid UTF-8
        ParseCase{"\xed\xa0\x80"
                  "1",
                  PlcValue::dint(0)},  // an encoded surrogate
        ParseCase{std::string("1\0", 2), PlcValue::dint(0)}));

// NaN is not equal to itself, so these payloads cannot go in the table above, which compares with
// ==.
TEST(ParseCache, NanInAnyCaseIsARealNan) {
    for (std::string_view text : {"nan", "NaN", "-NAN", " +nan "}) {
        PlcValue value = parse(text);
        ASSERT_EQ(value.kind(), ValueKind::Real) << text;
        EXPECT_TRUE(std::isnan(value.as_real())) << text;
    }
}

struct TextCase {
    PlcValue value;
    std::string payload;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << zq_plc_types::debug_string(c.value);
}

class PayloadText : public testing::TestWithParam<TextCase> {};

TEST_P(PayloadText, WritesTheValueAsText) {
    EXPECT_EQ(payload_text(GetParam().value), GetParam().payload);
}

// Reals are written with six decimals: 1e-7 is cut to "0.000000", and 1e20 shows the digits of the
// nearest float, 100000002004087734272. Time, string, dword, enumeration and array values have no
// text form and give an empty payload, although the narrower byte and word are written as numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, PayloadText,
    testing::Values(TextCase{PlcValue::boolean(false), "false"},
                    TextCase{PlcValue::boolean(true), "true"}, TextCase{PlcValue::byte(255), "255"},
                    TextCase{PlcValue::word(65535), "65535"}, TextCase{PlcValue::int_(-5), "-5"},
                    TextCase{PlcValue::dint(-2147483647 - 1), "-2147483648"},
                    TextCase{PlcValue::real(2.0f), "2.000000"},
                    TextCase{PlcValue::real(0.1f), "0.100000"},
                    TextCase{PlcValue::real(-1.5f), "-1.500000"},
                    TextCase{PlcValue::real(1e20f), "100000002004087734272.000000"},
                    TextCase{PlcValue::real(1e-7f), "0.000000"},
                    TextCase{PlcValue::real(std::numeric_limits<float>::quiet_NaN()), "NaN"},
                    TextCase{PlcValue::real(std::numeric_limits<float>::infinity()), "inf"},
                    TextCase{PlcValue::real(-std::numeric_limits<float>::infinity()), "-inf"},
                    TextCase{PlcValue::time(1500), ""}, TextCase{PlcValue::string("abc"), ""},
                    TextCase{PlcValue::dword(7), ""}, TextCase{PlcValue::enumeration("Red"), ""},
                    TextCase{PlcValue::array({PlcValue::dint(1)}), ""}));

// A payload carries no type, so a word returns as a dint of the same number. The real stays a real
// because its text "2.500000" has a decimal point.
TEST(PayloadText, ReadsBackAsTheSameValue) {
    EXPECT_EQ(parse(payload_text(PlcValue::real(2.5f))), PlcValue::real(2.5f));
    EXPECT_EQ(parse(payload_text(PlcValue::boolean(true))), PlcValue::boolean(true));
    EXPECT_EQ(parse(payload_text(PlcValue::word(65535))), PlcValue::dint(65535));
}

}  // namespace
