/*
 * Checks the tokenizer by itself: the kind, raw text and byte offset of each token, and the
 * message and position of each error. The lex helper copies the tokens of a good text into plain
 * records, which expect_tokens compares one by one with a hand-written list. Whitespace and
 * comments appear in those lists only as gaps between offsets. Error cases bypass the helpers and
 * compare the displayed error as one string.
 */
#include <gtest/gtest.h>
#include <st_syntax/token.hpp>

#include <string>
#include <vector>

namespace st_syntax {
namespace {

struct Lexed {
    TokenKind kind;
    std::string text;
    std::uint32_t start;
};

// Leaves out the closing EndOfInput token so that expected lists need not repeat it. After a
// failed tokenize the failure is recorded and the result is empty.
std::vector<Lexed> lex(std::string_view text) {
    auto tokens = tokenize(text);
    EXPECT_TRUE(tokens.has_value()) << (tokens ? "" : tokens.error().display());
    std::vector<Lexed> out;
    if (!tokens) return out;
    for (const Token& t : *tokens) {
        if (t.kind != TokenKind::EndOfInput)
            out.push_back({t.kind, std::string(t.text(text)), t.span.start});
    }
    return out;
}

void expect_tokens(std::string_view text, const std::vector<Lexed>& expected) {
    auto got = lex(text);
    // The sizes must agree before the loop, because it uses the index of got on expected as well;
    // ASSERT_EQ leaves the function here if they differ.
    ASSERT_EQ(got.size(), expected.size()) << text;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, expected[i].kind) << text << " token " << i;
        EXPECT_EQ(got[i].text, expected[i].text) << text << " token " << i;
        EXPECT_EQ(got[i].start, expected[i].start) << text << " token " << i;
    }
}

using K = TokenKind;

// The raw spelling survives in the token text even for keywords, whose kind is the same in any
// case. Leading underscores are legal in identifiers.
TEST(Lexer, KeywordsIgnoreCaseAndIdentifiersKeepIt) {
    expect_tokens("end_if End_If END_IF myVar __t1 _s1 __rtrig_1",
                  {{K::KwEndIf, "end_if", 0},
                   {K::KwEndIf, "End_If", 7},
                   {K::KwEndIf, "END_IF", 14},
                   {K::Identifier, "myVar", 21},
                   {K::Identifier, "__t1", 27},
                   {K::Identifier, "_s1", 32},
                   {K::Identifier, "__rtrig_1", 36}});
}

// The first *) closes just the inner comment, so "still comment" is swallowed too and b is found
// at offset 40. A line comment ends at its newline, which is why d is seen again at 52.
TEST(Lexer, CommentsNestAndProduceNoTokens) {
    expect_tokens("a (* outer (* inner *) still comment *) b // line c\nd /* e (* *) */ f",
                  {{K::Identifier, "a", 0},
                   {K::Identifier, "b", 40},
                   {K::Identifier, "d", 52},
                   {K::Identifier, "f", 68}});
}

// Type prefix, base and sign belong to one token, so DWORD#16#FF is a single Integer. An exponent
// is enough to make a Real, as 1e3 shows, and underscores stay in the text.
TEST(Lexer, Numbers) {
    expect_tokens("1_000 2#1010 8#17 16#FF_ff 1.5 2.0E-3 1e3 INT#5 DWORD#16#FF REAL#-1.5",
                  {{K::Integer, "1_000", 0},
                   {K::Integer, "2#1010", 6},
                   {K::Integer, "8#17", 13},
                   {K::Integer, "16#FF_ff", 18},
                   {K::Real, "1.5", 27},
                   {K::Real, "2.0E-3", 31},
                   {K::Real, "1e3", 38},
                   {K::Integer, "INT#5", 42},
                   {K::Integer, "DWORD#16#FF", 48},
                   {K::Real, "REAL#-1.5", 60}});
}

// A digit followed by two dots must end the integer, or the range 1..3 would begin with the real
// number "1." and lose its DotDot.
TEST(Lexer, RangeDotsAreNotADecimalPoint) {
    expect_tokens("1..3", {{K::Integer, "1", 0}, {K::DotDot, "..", 1}, {K::Integer, "3", 3}});
    expect_tokens("a[1].b", {{K::Identifier, "a", 0},
                             {K::LBracket, "[", 1},
                             {K::Integer, "1", 2},
                             {K::RBracket, "]", 3},
                             {K::Dot, ".", 4},
                             {K::Identifier, "b", 5}});
}

// A quote after $ does not close the string. 'it$'s' is therefore one token of seven bytes, and
// the double-quoted string starts at offset 8 after the space.
TEST(Lexer, StringsKeepRawTextWithEscapedQuotes) {
    expect_tokens(
        R"('it$'s' "say $"hi$"" '')",
        {{K::String, "'it$'s'", 0}, {K::WString, R"("say $"hi$"")", 8}, {K::String, "''", 21}});
}

// The sign, the dashes and the colons are part of the literal here, not operators. The long and
// short prefixes give the same kind.
TEST(Lexer, TimeAndDateLiteralsKeepRawText) {
    expect_tokens("T#500MS time#1h30m TIME#-5s t#1.5s", {{K::Time, "T#500MS", 0},
                                                         {K::Time, "time#1h30m", 8},
                                                         {K::Time, "TIME#-5s", 19},
                                                         {K::Time, "t#1.5s", 28}});
    expect_tokens(
        "D#2024-01-31 DATE#2024-01-31 TOD#12:30:00.5 TIME_OF_DAY#1:2:3 "
        "DT#2024-01-31-12:30:00 DATE_AND_TIME#2024-01-31-1:2:3",
        {{K::Date, "D#2024-01-31", 0},
         {K::Date, "DATE#2024-01-31", 13},
         {K::TimeOfDay, "TOD#12:30:00.5", 29},
         {K::TimeOfDay, "TIME_OF_DAY#1:2:3", 44},
         {K::DateAndTime, "DT#2024-01-31-12:30:00", 62},
         {K::DateAndTime, "DATE_AND_TIME#2024-01-31-1:2:3", 85}});
}

TEST(Lexer, DirectAddresses) {
    expect_tokens("%IX0.3 %QW4 %MD10 %I1.2 %qx0.1 %MB7", {{K::DirectAddress, "%IX0.3", 0},
                                                          {K::DirectAddress, "%QW4", 7},
                                                          {K::DirectAddress, "%MD10", 12},
                                                          {K::DirectAddress, "%I1.2", 18},
                                                          {K::DirectAddress, "%qx0.1", 24},
                                                          {K::DirectAddress, "%MB7", 31}});
}

// Without spaces the longer operator has to win: reading <= as < and then = would change both the
// kinds and the number of tokens.
TEST(Lexer, Operators) {
    expect_tokens("a:=b=>c<=d>=e<>f**g&h", {{K::Identifier, "a", 0},
                                            {K::Assign, ":=", 1},
                                            {K::Identifier, "b", 3},
                                            {K::OutputArrow, "=>", 4},
                                            {K::Identifier, "c", 6},
                                            {K::LessEqual, "<=", 7},
                                            {K::Identifier, "d", 9},
                                            {K::GreaterEqual, ">=", 10},
                                            {K::Identifier, "e", 12},
                                            {K::NotEqual, "<>", 13},
                                            {K::Identifier, "f", 15},
                                            {K::Power, "**", 16},
                                            {K::Identifier, "g", 18},
                                            {K::Ampersand, "&", 19},
                                            {K::Identifier, "h", 20}});
}

// Trailing blanks are passed over first, so the end token has an empty span at offset 3, the
// length of the text.
TEST(Lexer, EndOfInputSitsAtTheEnd) {
    auto tokens = tokenize("x  ");
    ASSERT_TRUE(tokens);
    ASSERT_EQ(tokens->size(), 2u);
    EXPECT_EQ(tokens->back().kind, TokenKind::EndOfInput);
    EXPECT_EQ(tokens->back().span, (Span{3, 3}));
}

struct LexErrorCase {
    std::string text;
    std::string display;

    // GoogleTest finds this by argument-dependent lookup and names a failing case by its source
    // text instead of dumping the bytes of the struct.
    friend void PrintTo(const LexErrorCase& c, std::ostream* os) { *os << c.text; }
};

class LexErrors : public ::testing::TestWithParam<LexErrorCase> {};

TEST_P(LexErrors, NameTheirPosition) {
    auto tokens = tokenize(GetParam().text);
    ASSERT_FALSE(tokens) << GetParam().text;
    EXPECT_EQ(tokens.error().display(), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LexErrors,
    ::testing::Values(
        LexErrorCase{"x := 1;\n  (* open (* nested *)", "line 2, col 3: unterminated comment"},
        LexErrorCase{"a /* open", "line 1, col 3: unterminated comment"},
        LexErrorCase{"s := 'abc\n';", "line 1, col 6: unterminated string"},
        LexErrorCase{"s := \"abc", "line 1, col 6: unterminated string"},
        LexErrorCase{"x := 1 @ 2;", "line 1, col 8: unexpected character '@'"},
        LexErrorCase{"\xc3\xa9t\xc3\xa9 := 1;", "line 1, col 1: unexpected character '\xc3\xa9'"},
        LexErrorCase{"x := 12abc;", "line 1, col 6: malformed number '12abc'"},
        LexErrorCase{"x := 3#12;", "line 1, col 6: unknown number base '3'"},
        LexErrorCase{"x := 2#102;", "line 1, col 6: malformed number '2#102'"},
        LexErrorCase{"x := %Z1;", "line 1, col 6: expected I, Q or M after '%'"},
        LexErrorCase{"x := %IX;", "line 1, col 6: expected an address number after the area"},
        LexErrorCase{"x := T#;", "line 1, col 6: expected a value after '#'"},
        LexErrorCase{"x := \x01;", "line 1, col 6: unexpected character 0x01"}));

}  // namespace
}  // namespace st_syntax
