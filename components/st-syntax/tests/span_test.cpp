/*
 * Checks how byte offsets turn into line and column numbers, and how spans join. LineIndex counts
 * columns from zero, while the errors from make_parse_error and parse_expression show them from
 * one.
 */
#include <gtest/gtest.h>
#include <st_syntax/parse_error.hpp>
#include <st_syntax/parser.hpp>
#include <st_syntax/span.hpp>

namespace st_syntax {
namespace {

TEST(LineIndex, CountsLinesFromOneAndColumnsFromZero) {
    const std::string text = "ab\n\xc3\xa9x\r\ny\n";
    LineIndex lines(text);
    struct Case {
        std::uint32_t offset;
        unsigned line, byte_column, char_column;
    };
    const Case cases[] = {
        {0, 1, 0, 0},  {2, 1, 2, 2},   // the line feed itself ends line 1
        {3, 2, 0, 0},  {5, 2, 2, 1},   // after the two bytes of one character
        {6, 2, 3, 2},  {8, 3, 0, 0},   // a carriage return is an ordinary character
        {10, 4, 0, 0}, {99, 4, 0, 0},  // past the end counts as the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lines.line(c.offset), c.line) << c.offset;
        EXPECT_EQ(lines.byte_column(c.offset), c.byte_column) << c.offset;
        EXPECT_EQ(lines.char_column(c.offset), c.char_column) << c.offset;
    }
}

TEST(LineIndex, OfAnEmptyText) {
    LineIndex lines("");
    EXPECT_EQ(lines.line(0), 1u);
    EXPECT_EQ(lines.char_column(5), 0u);
}

TEST(ParseError, DisplayNamesLineAndColumnFromOne) {
    auto error = make_parse_error("x\n  y", {4, 5}, "expected END_IF");
    EXPECT_EQ(error.line, 2u);
    EXPECT_EQ(error.column, 3u);
    EXPECT_EQ(error.display(), "line 2, col 3: expected END_IF");
}

TEST(ParseExpression, RejectsTrailingText) {
    auto expr = parse_expression("a + b c");
    ASSERT_FALSE(expr);
    EXPECT_EQ(expr.error().display(), "line 1, col 7: expected end of text, found 'c'");
}

TEST(Join, CoversBothSpans) {
    // The result covers the gap too: the least start, 1, and the greatest end, 6, whatever the
    // argument order.
    EXPECT_EQ(join({4, 6}, {1, 2}), (Span{1, 6}));
    EXPECT_EQ(join({1, 9}, {3, 4}), (Span{1, 9}));
}

}  // namespace
}  // namespace st_syntax
