/*
 * Checks the hex helpers in both directions through one table: text is read into bytes, and those
 * bytes are written in one fixed form, upper-case pairs with single spaces, whatever case or
 * spacing the text had.
 */
#include "test_support/hex.hpp"

#include <gtest/gtest.h>

namespace {

using test_support::ascii;
using test_support::hex;
using test_support::to_hex;

TEST(Hex, ReadsDigitPairsAndWritesThemBack) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> bytes;
        const char* written;
    };
    const Case cases[] = {
        {"", {}, ""},
        {"0A 01 78", {0x0A, 0x01, 0x78}, "0A 01 78"},
        {"ff00ab", {0xFF, 0x00, 0xAB}, "FF 00 AB"},
        {" 03 00\n00 16 ", {0x03, 0x00, 0x00, 0x16}, "03 00 00 16"},
        // A digit without its partner is no byte.
        {"12 3", {0x12}, "12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(c.text), c.bytes) << c.text;
        EXPECT_EQ(to_hex(c.bytes), c.written) << c.text;
    }
    // Characters are written as their byte values: 'h' is 0x68 and 'i' is 0x69.
    EXPECT_EQ(to_hex(std::string("hi")), "68 69");
    EXPECT_EQ(ascii("hi"), hex("68 69"));
}

}  // namespace
