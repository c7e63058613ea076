/*
 * Pins the text that values are written as, in compact and pretty form. Most tests build or parse
 * a value, write it and compare the bytes; others read the output back, compare the streaming
 * writer with the value writer, or take Python's output as the reference. Escaping, UTF-8 repair,
 * number formats, raw JSON and key sorting each have their own cases.
 */
#include <gtest/gtest.h>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>
#include <test_support/child_process.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

using json_io::Value;

Value parsed(std::string_view text) {
    auto v = json_io::parse(text);
    EXPECT_TRUE(v) << v.error().message();
    return v ? *v : Value();
}

TEST(Write, CompactHasNoWhitespace) {
    const Value v = parsed(R"( { "a" : [ 1 , -2 , 2.5 , true , null , { } , [ ] ] , "b" : "x" } )");
    EXPECT_EQ(json_io::write_compact(v), R"({"a":[1,-2,2.5,true,null,{},[]],"b":"x"})");
}

// Empty arrays and objects stay on one line as [] and {}, while anything with content gets one
// line per element.
TEST(Write, PrettyUsesTwoSpacesPerLevelAndNoFinalLineFeed) {
    const Value v = parsed(
        R"({"version":"0.4","files":[],"breakpoints":[["main.st",[3,7]]],"io_config":{"port":502},"empty":{}})");
    EXPECT_EQ(json_io::write_pretty(v),
              "{\n"
              "  \"version\": \"0.4\",\n"
              "  \"files\": [],\n"
              "  \"breakpoints\": [\n"
              "    [\n"
              "      \"main.st\",\n"
              "      [\n"
              "        3,\n"
              "        7\n"
              "      ]\n"
              "    ]\n"
              "  ],\n"
              "  \"io_config\": {\n"
              "    \"port\": 502\n"
              "  },\n"
              "  \"empty\": {}\n"
              "}");
    EXPECT_EQ(json_io::write_pretty(Value(5)), "5");
    EXPECT_EQ(json_io::write_pretty(Value::array()), "[]");
}

TEST(Write, EscapesQuotesBackslashesAndControlsOnly) {
    // The null byte is appended separately because it would end the literal. The slash, the byte
    // 0x7f and the non-ASCII letters have to come out unescaped.
    const std::string text =
        std::string("q\" b\\ / \b\f\n\r\t \x01\x1f\x7f é €") + std::string(1, '\0');
    EXPECT_EQ(json_io::write_compact(Value(text)),
              "\"q\\\" b\\\\ / \\b\\f\\n\\r\\t \\u0001\\u001f\x7f é €\\u0000\"");
}

// How many replacements appear depends on where a sequence stops being possible. A correct start
// that is cut short, such as E2 82, counts as one; in C0 AF neither byte can begin or continue
// anything valid, so it gives two.
TEST(Write, ReplacesEachInvalidUtf8SequenceWithOneReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string input;
        std::string written;
    };
    const Case cases[] = {
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xC3", fffd},      // cut short at the end
        {"\xE2\x82", fffd},  // one maximal subpart
        {"\xE2\x82"
         "A",
         fffd + "A"},
        {"\xF0\x9F\x98", fffd},
        {"\xC0\xAF", fffd + fffd},                        // overlong: two sequences
        {"\xED\xA0\x80", fffd + fffd + fffd},             // encoded surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\x80\x80", fffd + fffd},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_io::write_compact(Value(c.input)), "\"" + c.written + "\"") << c.input;
        // Whatever the input bytes, the output has to be JSON that the parser accepts.
        EXPECT_TRUE(json_io::parse(json_io::write_compact(Value(c.input))));
    }
}

TEST(Write, AnyBytesWriteAsTextThatReadsBack) {
    // The fixed seed makes each run use the same inputs, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 24);
    for (int i = 0; i < 5000; ++i) {
        std::string bytes(static_cast<std::size_t>(length(random)), '\0');
        for (char& c : bytes) c = static_cast<char>(byte(random));
        const std::string written = json_io::write_compact(Value(bytes));
        auto back = json_io::parse(written);
        ASSERT_TRUE(back) << back.error().message();
        // The second writing is compared with the first and not with the random bytes, because
        // invalid sequences were already replaced the first time.
        EXPECT_EQ(json_io::write_compact(*back), written);
    }
}

// JSON has no notation for NaN or infinity, so both become null. A whole float keeps its ".0" and
// reads back as a float; a raw number keeps its own spelling.
TEST(Write, NumbersKeepTheirKindAndFloatsTheirShortestText) {
    Value v = Value::array();
    v.push_back(std::uint64_t{18446744073709551615u});
    v.push_back(std::int64_t{INT64_MIN});
    v.push_back(-5);
    v.push_back(1.0);
    v.push_back(0.1f);
    v.push_back(NAN);
    v.push_back(-INFINITY);
    v.push_back(Value::raw_number("1.0"));
    v.push_back(1e20);
    EXPECT_EQ(json_io::write_compact(v),
              "[18446744073709551615,-9223372036854775808,-5,1.0,0.10000000149011612,null,null,"
              "1.0,1e20]");
}

// A value already written as JSON text goes out verbatim in its place, neither quoted nor parsed.
TEST(Write, RawJsonIsWrittenVerbatimInItsPlace) {
    Value v = Value::object();
    v.insert("success", true);
    v.insert("module", Value::raw_json(R"({"name":"P","instructions":[]})"));
    v.insert("after", Value::array());
    EXPECT_EQ(json_io::write_compact(v),
              R"({"success":true,"module":{"name":"P","instructions":[]},"after":[]})");
    EXPECT_FALSE(Value::raw_json("1").is_number());
    EXPECT_EQ(Value::raw_json("[1]"), Value::raw_json("[1]"));
}

// The same document is written call by call and as a value, in both styles. The calls must follow
// the key order of the parsed text, and each key must come directly before its value.
TEST(Write, StreamingWriterMatchesTheValueWriter) {
    for (const auto style : {json_io::Style::Compact, json_io::Style::Pretty}) {
        std::string out;
        json_io::Writer w(out, style);
        w.begin_object();
        w.key("state");
        w.string("running");
        w.key("cycle_count");
        w.number(std::uint64_t{3});
        w.key("error_message");
        w.null();
        w.key("cycle_history");
        w.begin_array();
        w.number(0.25);
        w.number(1.0);
        w.end_array();
        w.key("nested");
        w.begin_array();
        w.begin_object();
        w.end_object();
        w.end_array();
        w.end_object();
        const Value v = parsed(
            R"({"state":"running","cycle_count":3,"error_message":null,"cycle_history":[0.25,1.0],"nested":[{}]})");
        EXPECT_EQ(out, style == json_io::Style::Pretty ? json_io::write_pretty(v)
                                                       : json_io::write_compact(v));
    }
}

// Byte order puts "Z" (0x5A) before "a" (0x61) and "é" (first byte 0xC3) last, with the empty key
// in front. Sorting also reaches objects inside arrays, and of the two "b" entries the later value
// 2 remains.
TEST(Write, SortKeysOrdersByBytesAndKeepsTheLastOfEqualKeys) {
    Value v = parsed(R"({"b":1,"a":{"z":1,"Z":2,"é":3,"a":4},"b":2,"":[{"y":1,"x":2}]})");
    json_io::sort_keys(v);
    EXPECT_EQ(json_io::write_compact(v),
              R"({"":[{"x":2,"y":1}],"a":{"Z":2,"a":4,"z":1,"é":3},"b":2})");
}

// The pretty form is the one Debian's python writes with indent=2 (for texts, integers and
// literals; its float texts differ).
TEST(Write, PrettyMatchesPythonByteForByte) {
    const std::string document =
        R"({"version":"0.4","files":[{"name":"main.st","path":"/p/main.st","content":"PROGRAM P\n\tx := \"1\";\u0001\u007f é 😀\nEND_PROGRAM","is_active":true}],)"
        R"("empty_list":[],"empty_map":{},"nested":[[[]],[{}],{"a":[1,-2,null,false]}],"big":18446744073709551615,"neg":-9223372036854775808})";
    // The document goes to the child on standard input. Setting ensure_ascii to False keeps é and
    // the emoji as they are, matching this writer. The test needs an interpreter at this path.
    const std::string expected = test_support::run_command(
        {"/usr/bin/python3", "-c",
         "import json,sys; "
         "sys.stdout.write(json.dumps(json.loads(sys.stdin.buffer.read().decode(\"utf-8\")), "
         "indent=2, "
         "ensure_ascii=False))"},
        document);
    EXPECT_EQ(json_io::write_pretty(parsed(document)), expected);
}

}  // namespace
