/*
 * Checks the two steps of forcing a variable on a device: turning a JSON value into a type byte
 * and 32 raw bits, then packing that pair with the variable's name into a frame. Both steps report
 * bad input as an error value, which the tests inspect directly, with no device involved.
 */
#include "tandrel_plc_lib/commands/device_force.hpp"

#include <gtest/gtest.h>
#include <json_io/parse.hpp>

using tandrel_plc_lib::commands::target::build_force_payload;
using tandrel_plc_lib::commands::target::build_unforce_payload;
using tandrel_plc_lib::commands::target::DeviceForceValue;
using tandrel_plc_lib::commands::target::encode_device_force;

TEST(DeviceForce, JsonValuesBecomeTypeAndBits) {
    struct Case {
        const char* json;
        DeviceForceValue expected;
    };
    // Integers keep their low 32 bits: 4294967297 is 2^32 + 1 and becomes 1, while -1 becomes all
    // ones. 2^63 no longer fits a signed 64-bit integer and goes out as a float.
    const Case cases[] = {
        {"true", {0, 1}},
        {"false", {0, 0}},
        {"4294967295", {3, 0xFFFFFFFF}},
        {"-1", {3, 0xFFFFFFFF}},
        {"4294967297", {3, 1}},
        {"1.5", {4, 0x3FC00000}},
        {"9223372036854775808", {4, 0x5F000000}},  // 2^63 as REAL
    };
    for (const Case& c : cases) {
        auto encoded = encode_device_force(*json_io::parse(c.json));
        ASSERT_TRUE(encoded.has_value()) << c.json;
        EXPECT_EQ(*encoded, c.expected) << c.json;
    }
}

TEST(DeviceForce, TextsNullsAndAggregatesAreRefusedInsteadOfSentAsZero) {
    for (const char* json : {R"("TRUE")", "null", "[1]", R"({"a":1})"}) {
        auto encoded = encode_device_force(*json_io::parse(json));
        ASSERT_FALSE(encoded.has_value()) << json;
        EXPECT_EQ(encoded.error(), "A device can only be forced with a boolean or a number");
    }
}

TEST(DeviceForce, FramesCarryTheNameLengthNameAndValue) {
    auto force = build_force_payload("ab", {4, 0x3FC00000});
    ASSERT_TRUE(force.has_value());
    // The length and the value are little-endian, so 0x3FC00000 ends in C0 3F.
    EXPECT_EQ(*force, (std::vector<std::uint8_t>{0x02, 2, 0, 'a', 'b', 4, 0x00, 0x00, 0xC0, 0x3F}));
    EXPECT_EQ(force->size(), 8u + 2u);
    auto unforce = build_unforce_payload("ab");
    EXPECT_EQ(*unforce, (std::vector<std::uint8_t>{0x03, 2, 0, 'a', 'b'}));
    // The name length has two bytes, which makes 65535 the longest name that fits.
    EXPECT_TRUE(build_force_payload(std::string(65535, 'n'), {0, 1}).has_value());
    EXPECT_FALSE(build_force_payload(std::string(65536, 'n'), {0, 1}).has_value());
    EXPECT_FALSE(build_unforce_payload(std::string(65536, 'n')).has_value());
}
