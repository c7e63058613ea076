/*
 * Checks what the parser accepts, how it stores it and the exact wording and position of its
 * refusals. Accepted input is inspected through the resulting `Value`; refused input goes through
 * `error_of`, which reduces a parse to one string for comparison. Lines and columns count from 1,
 * and column 0 appears when a line ends before its first character.
 */
#include <gtest/gtest.h>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>

#include <cmath>
#include <string>

namespace {

using json_io::Value;

// Returns "accepted" on success, so input that should have been refused shows up as a plain text
// mismatch.
std::string error_of(std::string_view text) {
    auto result = json_io::parse(text);
    if (result) return "accepted";
    return result.error().message();
}

// Whole numbers stay integers while they fit 64 bits: unsigned from 0 to 18446744073709551615,
// signed for negatives down to -9223372036854775808. One step beyond either end becomes a float,
// as does a number with a fraction or exponent, so 1e2 is 100.0.
TEST(Parse, KeepsNumberKinds) {
    auto v = json_io::parse(R"([0, 5, 18446744073709551615, -1, -9223372036854775808, 1.5, 1e2,
                               -0, 18446744073709551616, -9223372036854775809, 2.5E-3])");
    ASSERT_TRUE(v) << v.error().message();
    const auto& a = v->as_array();
    EXPECT_EQ(a[0].as_unsigned(), 0u);
    EXPECT_EQ(a[1].as_unsigned(), 5u);
    EXPECT_EQ(a[2].as_unsigned(), 18446744073709551615u);
    EXPECT_EQ(a[3].as_signed(), -1);
    EXPECT_EQ(a[4].as_signed(), INT64_MIN);
    EXPECT_EQ(a[5].as_float(), 1.5);
    EXPECT_EQ(a[6].as_float(), 100.0);
    // Integers have no negative zero, so -0 is kept as a float to preserve its sign.
    ASSERT_TRUE(a[7].is_float());
    EXPECT_TRUE(std::signbit(a[7].as_float()));
    EXPECT_EQ(a[8].as_float(), 18446744073709551616.0);
    EXPECT_EQ(a[9].as_float(), -9223372036854775809.0);
    EXPECT_EQ(a[10].as_float(), 0.0025);
}

TEST(Parse, KeepsMemberOrderAndDuplicates) {
    auto v = json_io::parse(R"({"b": 1, "a": 2, "b": 3})");
    ASSERT_TRUE(v);
    const auto& members = v->as_object();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].key, "b");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[2].key, "b");
    // Both "b" members are stored, and `find` returns the later one.
    EXPECT_EQ(v->find("b")->as_unsigned(), 3u);
    EXPECT_EQ(v->find("c"), nullptr);
}

TEST(Parse, DecodesStringsAndEscapes) {
    auto v =
        json_io::parse(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\u20AC", "\ud83d\ude00", "\u0000", "é€😀"])");
    ASSERT_TRUE(v) << v.error().message();
    const auto& a = v->as_array();
    EXPECT_EQ(a[0].as_string(), "a\"\\/\b\f\n\r\t");
    EXPECT_EQ(a[1].as_string(), "\xC3\xA9\xE2\x82\xAC");
    // The surrogate pair D83D DE00 combines to 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, which
    // takes these four UTF-8 bytes.
    EXPECT_EQ(a[2].as_string(), "\xF0\x9F\x98\x80");
    // Built with an explicit length, because a "\0" literal would compare as an empty string.
    EXPECT_EQ(a[3].as_string(), std::string(1, '\0'));
    EXPECT_EQ(a[4].as_string(), "é€😀");
}

TEST(Parse, RecordsWhereValuesBeginAndEnd) {
    auto v = json_io::parse("{\n  \"name\": \"x\",\n  \"list\": [\n    10\n  ]\n}");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->position(), (json_io::Position{1, 1}));
    EXPECT_EQ(v->end_position(), (json_io::Position{6, 1}));
    const auto& members = v->as_object();
    EXPECT_EQ(members[0].key_end, (json_io::Position{2, 8}));
    EXPECT_EQ(members[0].value.position(), (json_io::Position{2, 11}));
    EXPECT_EQ(members[0].value.end_position(), (json_io::Position{2, 13}));
    EXPECT_EQ(members[1].value.position(), (json_io::Position{3, 11}));
    EXPECT_EQ(members[1].value.end_position(), (json_io::Position{5, 3}));
    const Value& ten = members[1].value.as_array()[0];
    EXPECT_EQ(ten.position(), (json_io::Position{4, 5}));
    EXPECT_EQ(ten.end_position(), (json_io::Position{4, 6}));
}

struct Refusal {
    std::string text;
    std::string message;
};

// Compares whole messages, so a change in wording or position breaks a case. Input that ends early
// is reported at its last character, as in `[1,2` at column 4, while an unexpected character is
// reported where it stands. An invalid UTF-8 sequence is reported at its first byte. A leading
// surrogate followed by an ordinary escape is refused only once that escape has been read, hence
// column 13.
TEST(Parse, RefusalsSayWhatAndWhere) {
    const Refusal cases[] = {

        Refusal{"", "EOF while parsing a value at line 1 column 0"},
        Refusal{"   \n  ", "EOF while parsing a value at line 2 column 2"},
        Refusal{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        Refusal{"[1,2", "EOF while parsing a list at line 1 column 4"},
        Refusal{"\"abc", "EOF while parsing a string at line 1 column 4"},
        Refusal{"[1,]", "trailing comma at line 1 column 4"},
        Refusal{"{\"a\":1,}", "trailing comma at line 1 column 8"},
        Refusal{"{} x", "trailing characters at line 1 column 4"},
        Refusal{"1 2", "trailing characters at line 1 column 3"},
        Refusal{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        Refusal{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        Refusal{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        Refusal{"{1:2}", "key must be a string at line 1 column 2"},
        Refusal{"[+1]", "expected value at line 1 column 2"},
        Refusal{"[.5]", "expected value at line 1 column 2"},
        Refusal{"01", "trailing characters at line 1 column 2"},
        Refusal{"[1.]", "invalid number at line 1 column 4"},
        Refusal{"[1e]", "invalid number at line 1 column 4"},
        Refusal{"[-x]", "invalid number at line 1 column 3"},
        Refusal{"[1e400]", "number out of range at line 1 column 6"},
        Refusal{"[tru]", "expected ident at line 1 column 5"},
        Refusal{"nul", "EOF while parsing a value at line 1 column 3"},
        Refusal{"\"a\\x\"", "invalid escape at line 1 column 4"},
        Refusal{"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        Refusal{
            "\"a\tb\"",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        Refusal{"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
        Refusal{"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        Refusal{"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        Refusal{"\"\xff\"", "invalid UTF-8 in string at line 1 column 2"},
        Refusal{"\"a\xC3\"", "invalid UTF-8 in string at line 1 column 3"},
        Refusal{"\"\xED\xA0\x80\"", "invalid UTF-8 in string at line 1 column 2"},
        Refusal{"\"\xC0\xAF\"", "invalid UTF-8 in string at line 1 column 2"},
        Refusal{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        Refusal{"[\n1,\n\n  x]", "expected value at line 4 column 3"},
    };
    // `EXPECT_EQ` lets the remaining cases run after a mismatch, and the streamed input tells
    // which case failed.
    for (const Refusal& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// Nesting of exactly `max_depth` is accepted and one more level is refused. Column 129 is the
// first bracket too many, which puts the limit at 128.
TEST(Parse, RefusesNestingBeyondTheLimitWithoutExhaustingTheStack) {
    const std::string at_limit =
        std::string(json_io::max_depth, '[') + std::string(json_io::max_depth, ']');
    EXPECT_TRUE(json_io::parse(at_limit));
    // No closing brackets are needed, since the refusal comes at the opening one.
    const std::string beyond = std::string(json_io::max_depth + 1, '[');
    EXPECT_EQ(error_of(beyond), "recursion limit exceeded at line 1 column 129");
    // A million levels must give the same refusal at the same column, which shows that the parser
    // stops at the limit instead of descending further.
    const std::string very_deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    EXPECT_EQ(error_of(very_deep), "recursion limit exceeded at line 1 column 129");
    std::string objects;
    for (int i = 0; i < 200'000; ++i) objects += "{\"a\":";
    // An opening `{"a":` takes 5 characters, so the 129th brace stands at column 128 * 5 + 1 =
    // 641. Objects and arrays thus share the same limit.
    EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 641");
}

}  // namespace
