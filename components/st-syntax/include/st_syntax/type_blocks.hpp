#pragma once
// TYPE ... END_TYPE blocks, found by tokens (so the word TYPE inside a comment or a string, or
// as part of MY_TYPE, is no block).
//
//   auto types = st_syntax::parse_type_blocks(text);   // the declarations of every block
//   std::string rest = st_syntax::blank_type_blocks(text);
//   auto unit = st_syntax::parse_unit(rest);            // spans are offsets into `text` too
//
// blank_type_blocks keeps the length of the text and every line feed: each byte of a block,
// from TYPE to END_TYPE, becomes a blank, so positions after the blocks stay exact.

#include <st_syntax/ast.hpp>
#include <st_syntax/parse_error.hpp>
#include <st_syntax/parser.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace st_syntax {

// The declarations of every TYPE block in text order; the rest of the text is only lexed, not
// parsed. A text that does not lex, or a block that does not parse, is the error.
std::expected<std::vector<TypeDecl>, ParseError> parse_type_blocks(
    std::string_view text, const ParseOptions& options = {});

// A copy of `text` with each complete TYPE block blanked. A TYPE without its END_TYPE is left
// in place for the parser to report; a text that does not lex is returned unchanged.
std::string blank_type_blocks(std::string_view text);

}  // namespace st_syntax
