/*
 * Checks that blank_type_blocks turns TYPE ... END_TYPE blocks into spaces and that
 * parse_type_blocks collects the declarations inside them. Blanking keeps the length and the line
 * feeds, so parse_unit can read the result and still give positions that hold in the original
 * text. A text with an unterminated block, or one that does not lex, comes back unchanged, which
 * leaves the error to the parser.
 */
#include "ast_text.hpp"

#include <gtest/gtest.h>
#include <st_syntax/parser.hpp>
#include <st_syntax/type_blocks.hpp>

#include <algorithm>

namespace st_syntax {
namespace {

using testing::to_text;

// Every line feed and every byte outside the blocks stays where it was.
void expect_same_layout(std::string_view original, std::string_view blanked) {
    // The loop indexes both texts, so unequal sizes must end the helper here; ASSERT leaves only
    // this helper, not the calling test.
    ASSERT_EQ(original.size(), blanked.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        // Apart from line feeds, a space is accepted at any offset, so the tests check for
        // themselves which part was blanked.
        if (original[i] == '\n') {
            EXPECT_EQ(blanked[i], '\n') << "offset " << i;
        } else if (blanked[i] != ' ') {
            EXPECT_EQ(blanked[i], original[i]) << "offset " << i;
        }
    }
}

TEST(BlankTypeBlocks, KeepsCommentsAndEveryPositionAfterTheBlock) {
    // Neither the END_TYPE in the comment nor the one in the string may close the block, or text
    // after it would survive the blanking.
    const std::string text =
        "(* data type *)\n"
        "TYPE\n"
        "    Color : (Red, Green); (* END_TYPE in a comment *)\n"
        "    Label : STRING := 'END_TYPE';\n"
        "END_TYPE\n"
        "PROGRAM P\n"
        "VAR c : Color; END_VAR\n"
        "    c := Color.Red;\n"
        "END_PROGRAM\n";
    std::string blanked = blank_type_blocks(text);
    expect_same_layout(text, blanked);
    // The leading comment is 15 characters plus its line feed, so the block starts at offset 16.
    EXPECT_EQ(blanked.substr(0, 16), "(* data type *)\n");
    auto block_end = text.find("PROGRAM");
    EXPECT_EQ(std::count_if(blanked.begin() + 16, blanked.begin() + block_end,
                            [](char c) { return c != ' ' && c != '\n'; }),
              0);
    EXPECT_EQ(blanked.substr(block_end), text.substr(block_end));

    auto unit = parse_unit(blanked);
    ASSERT_TRUE(unit) << unit.error().display();
    EXPECT_EQ(unit->span.start, block_end);
    EXPECT_EQ(unit->body[0].span.start, text.find("c := Color.Red"));
}

TEST(BlankTypeBlocks, IgnoresTheWordTypeOutsideBlocks) {
    const std::string text =
        "PROGRAM P\n"
        "VAR x : MY_TYPE; y : TYPE_A; s : STRING := 'TYPE'; END_VAR\n"
        "// TYPE in a comment\n"
        "END_PROGRAM";
    EXPECT_EQ(blank_type_blocks(text), text);
}

TEST(BlankTypeBlocks, BlanksMultiByteTextByteForByte) {
    // Each accented letter takes two bytes, so the word of three letters must become five spaces,
    // not three.
    const std::string text = "TYPE (* \xc3\xa9t\xc3\xa9 *) A : INT; END_TYPE PROGRAM P END_PROGRAM";
    std::string blanked = blank_type_blocks(text);
    expect_same_layout(text, blanked);
    EXPECT_EQ(blanked.find_first_not_of(' '), text.find("PROGRAM"));
}

TEST(BlankTypeBlocks, LeavesAnUnterminatedBlockForTheParserToReport) {
    const std::string text = "TYPE A : INT;\nPROGRAM P\nEND_PROGRAM";
    EXPECT_EQ(blank_type_blocks(text), text);
    auto unit = parse_unit(text);
    ASSERT_FALSE(unit);
    EXPECT_EQ(unit.error().display(), "line 2, col 1: expected END_TYPE, found 'PROGRAM'");
}

TEST(BlankTypeBlocks, ReturnsATextThatDoesNotLexUnchanged) {
    // The TYPE block is complete, but the quote before open is never closed, so the whole text
    // fails to lex.
    const std::string text = "TYPE A : INT; END_TYPE PROGRAM P x := 'open\nEND_PROGRAM";
    EXPECT_EQ(blank_type_blocks(text), text);
}

TEST(ParseTypeBlocks, CollectsEveryBlockAndSkipsTheRest) {
    const std::string text =
        "TYPE Point : STRUCT x, y : REAL; END_STRUCT; END_TYPE\n"
        "PROGRAM P x := ; END_PROGRAM (* the unit need not parse *)\n"
        "TYPE Mode : (Auto := 1, Manual); Speed : INT (0..10); END_TYPE";
    auto types = parse_type_blocks(text);
    ASSERT_TRUE(types) << types.error().display();
    // Two blocks give three entries in source order, since the second block holds both Mode and
    // Speed.
    ASSERT_EQ(types->size(), 3u);
    EXPECT_EQ((*types)[0].name, "Point");
    EXPECT_EQ(to_text(*(*types)[0].type), "STRUCT x:REAL y:REAL END_STRUCT");
    EXPECT_EQ(to_text(*(*types)[1].type), "(Auto:=1,Manual)");
    EXPECT_EQ(to_text(*(*types)[2].type), "INT(0..10)");
    // The span counts from the start of the whole text, not of its block.
    EXPECT_EQ(text.substr((*types)[1].name_span.start, 4), "Mode");
}

TEST(ParseTypeBlocks, NoBlocksIsAnEmptyList) {
    auto types = parse_type_blocks("PROGRAM P END_PROGRAM");
    ASSERT_TRUE(types);
    EXPECT_TRUE(types->empty());
}

TEST(ParseTypeBlocks, ABadBlockIsAnErrorWithItsPosition) {
    auto types = parse_type_blocks("PROGRAM P END_PROGRAM\nTYPE\n  A : ;\nEND_TYPE");
    ASSERT_FALSE(types);
    EXPECT_EQ(types.error().display(), "line 3, col 7: expected a type, found ';'");
}

}  // namespace
}  // namespace st_syntax
