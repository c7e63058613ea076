// The frames of the device link: variable updates decoded by their types into the interface's
// records, and status and error reports, each with its refusals of short or cut frames.

#include "device_link/frames.hpp"

#include <gtest/gtest.h>
#include <json_io/write.hpp>

#include <cstdint>
#include <string>
#include <vector>

using namespace device_link;

namespace {

using Frame = std::vector<std::uint8_t>;

// Lays out one entry as parse_var_update expects it: length, name, type, value low byte first,
// then four filler bytes. The filler is not zero, so a parser that stepped wrongly would pick up
// visible junk. The length's high byte is fixed at 0, so names must stay below 256 bytes.
Frame entry(std::string name, std::uint8_t type, std::uint32_t raw) {
    Frame f{static_cast<std::uint8_t>(name.size()), 0};
    for (char c : name) f.push_back(static_cast<std::uint8_t>(c));
    f.push_back(type);
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
    for (int i = 0; i < 4; ++i) f.push_back(0xEE);
    return f;
}

// The count is passed separately from the entries, so that a test can make the two disagree.
Frame var_update(std::uint16_t count, std::vector<Frame> entries) {
    Frame f{static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
    for (const auto& e : entries) {
        for (std::uint8_t b : e) f.push_back(b);
    }
    return f;
}

// Comparing the written text checks every field at once, including the order of the keys.
std::string rows(const std::vector<WatchedVar>& vars) {
    return json_io::write_compact(to_json(vars));
}

}  // namespace

TEST(DeviceFrames, VariableUpdatesDecodeByTheirTypes) {
    // The braces make a frame of one byte with value 3, not of three bytes, so even the count is
    // incomplete.
    EXPECT_EQ(parse_var_update(Frame{3}).error(), "VAR_UPDATE too short");
    EXPECT_EQ(rows(*parse_var_update(var_update(0, {}))), "[]");
    struct Case {
        std::uint8_t type;
        std::uint32_t raw;
        const char* record;
    };
    // The raw values are chosen so that a wrong width or sign shows. 0x100 is true although its
    // low byte is zero, 0x180 keeps only 0x80 = 128 as a BYTE, and 0xFFFF is -1 as INT but 65535
    // as WORD. 0x3DCCCCCD is the float nearest 0.1, and its digits appear once it is widened to
    // double. Type 9 is the first one past the table of names.
    const Case cases[] = {
        {0, 0x100,
         R"({"name":"v","value":true,"display_value":"TRUE","type_name":"BOOL","quality":"good"})"},
        {1, 0x180,
         R"({"name":"v","value":128,"display_value":"128","type_name":"BYTE","quality":"good"})"},
        {2, 0xFFFF,
         R"({"name":"v","value":-1,"display_value":"-1","type_name":"INT","quality":"good"})"},
        {7, 0xFFFF,
         R"({"name":"v","value":65535,"display_value":"65535","type_name":"WORD","quality":"good"})"},
        {6, 7,
         R"({"name":"v","value":7,"display_value":"7","type_name":"STRING","quality":"good"})"},
        {8, 0xFFFFFFFF,
         R"({"name":"v","value":4294967295,"display_value":"4294967295","type_name":"DWORD","quality":"good"})"},
        {3, 0xFFFFFFFB,
         R"({"name":"v","value":-5,"display_value":"-5","type_name":"DINT","quality":"good"})"},
        {4, 0x40000000,
         R"({"name":"v","value":2.0,"display_value":"2","type_name":"REAL","quality":"good"})"},
        {4, 0x3DCCCCCD,
         R"({"name":"v","value":0.10000000149011612,"display_value":"0.10000000149011612","type_name":"REAL","quality":"good"})"},
        {4, 0x7FC00000,
         R"({"name":"v","value":"NaN","display_value":"NaN","type_name":"REAL","quality":"good"})"},
        {4, 0xFF800000,
         R"({"name":"v","value":"-inf","display_value":"-inf","type_name":"REAL","quality":"good"})"},
        {9, 1,
         R"({"name":"v","value":null,"display_value":"null","type_name":"UNKNOWN","quality":"good"})"},
    };
    for (const Case& c : cases) {
        auto vars = parse_var_update(var_update(1, {entry("v", c.type, c.raw)}));
        ASSERT_TRUE(vars.has_value());
        // The cast makes a failure print the type as a number; a std::uint8_t would be streamed as
        // a character.
        EXPECT_EQ(rows(*vars), std::string("[") + c.record + "]") << int(c.type);
    }
    // Short counts, surplus entries, empty names and names that are not UTF-8.
    EXPECT_EQ(parse_var_update(var_update(3, {entry("a", 3, 1), entry("b", 3, 2)}))->size(), 2u);
    // The count decides here: the second entry is complete but is not read.
    EXPECT_EQ(parse_var_update(var_update(1, {entry("a", 3, 1), entry("b", 3, 2)}))->size(), 1u);
    EXPECT_EQ(parse_var_update(var_update(1, {entry("", 9, 0)}))->front().name, "");
    // 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, whose three bytes are expected
    // here.
    EXPECT_EQ(parse_var_update(var_update(1, {entry("a\xFF", 3, 0)}))->front().name,
              "a\xEF\xBF\xBD");
}

TEST(DeviceFrames, StatusAndErrorReports) {
    // Parentheses, not braces: sixteen zero bytes, one fewer than the parser accepts.
    Frame short_status(16, 0);
    EXPECT_EQ(parse_status_msg(short_status).error(), "STATUS too short");
    // State 1, cycle count 10, then 0x05DC = 1500 and 0x09C4 = 2500, which are read as 1.5 and 2.5
    // ms. The last four bytes only bring the frame to the required 17.
    Frame status{1, 10, 0, 0, 0, 0xDC, 0x05, 0, 0, 0xC4, 0x09, 0, 0, 0, 0, 0, 0};
    const auto parsed = parse_status_msg(status);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->state, "running");
    EXPECT_EQ(parsed->cycle_count, 10u);
    EXPECT_EQ(parsed->last_cycle_ms, 1.5);
    EXPECT_EQ(parsed->max_cycle_ms, 2.5);
    // The first state number without a name; the report is still accepted.
    status[0] = 4;
    EXPECT_EQ(parse_status_msg(status)->state, "unknown");
    EXPECT_EQ(parse_error_msg(Frame{1}).error(), "ERROR too short");
    // Announces ten bytes of text but holds nine, so it misses by exactly one.
    Frame truncated{10, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    EXPECT_EQ(parse_error_msg(truncated).error(), "ERROR truncated");
    // The stated length of 2 ends the text before the surplus x.
    EXPECT_EQ(*parse_error_msg(Frame{2, 0, 'o', 'k', 'x'}), "ok");
}
