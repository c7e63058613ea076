/*
 * Checks that valid UTF-8 passes through unchanged, null bytes included, while a broken sequence
 * becomes U+FFFD.
 */
#include "json_io/utf8.hpp"

#include <gtest/gtest.h>

TEST(RepairUtf8, InvalidSequencesBecomeReplacementCharacters) {
    EXPECT_EQ(json_io::repair_utf8("plain"), "plain");
    EXPECT_EQ(json_io::repair_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
    // The literal is split because b would otherwise extend the hex escape.
    EXPECT_EQ(json_io::repair_utf8("a\xFF"
                                   "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(json_io::repair_utf8("\xE2\x82"), "\xEF\xBF\xBD");  // a cut-off sequence is one
    EXPECT_EQ(json_io::repair_utf8(std::string("\0x", 2)), std::string("\0x", 2));
}
