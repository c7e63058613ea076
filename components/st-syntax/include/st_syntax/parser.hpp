#pragma once
// Parsing Structured Text into the syntax tree of ast.hpp.
//
//   auto file = st_syntax::parse_source(text);   // every TYPE block and unit of the text
//   st_syntax::parse_source(text, sink);         // the same, statements handed out one by one
//   auto unit = st_syntax::parse_unit(text);     // exactly one unit (TYPE blocks may surround it)
//   if (!unit) report(unit.error().display());   // "line 12, col 5: expected END_IF"
//
// Spans are byte offsets into `text` itself: nothing is trimmed or shifted. The first error
// ends the parse. A tree deeper than ParseOptions::max_nesting is an error rather than a deep
// recursion (here or in later walks of the tree); parentheses, unary operators, each operator
// of a chain such as a + b + c, each '.' or '[', nested statements and nested types all count.

#include <st_syntax/ast.hpp>
#include <st_syntax/parse_error.hpp>

#include <expected>
#include <span>
#include <string_view>

namespace st_syntax {

struct ParseOptions {
    unsigned max_nesting = 256;
};

// Any number of TYPE blocks and units (PROGRAM, FUNCTION, FUNCTION_BLOCK), in any order.
std::expected<SourceFile, ParseError> parse_source(std::string_view text,
                                                   const ParseOptions& options = {});

// Takes the statements of each unit's body as they are parsed, so that a compiler holds the
// tree of one statement at a time rather than of the whole text.
class BodySink {
  public:
    virtual ~BodySink() = default;
    // The unit up to its body (name, return type, declarations), and the TYPE declarations
    // before it; both stay where they are until the parse ends.
    virtual void begin_body(const Unit& unit, std::span<const TypeDecl> types_before) = 0;
    // Each statement at the top of that unit's body, in text order.
    virtual void statement(const Stmt& stmt) = 0;
};

// As parse_source, with the units' bodies handed to `sink` and left empty in the result.
std::expected<SourceFile, ParseError> parse_source(std::string_view text, BodySink& sink,
                                                   const ParseOptions& options = {});

// The text must hold exactly one unit; TYPE blocks before or after it are parsed and dropped
// (take their declarations from parse_type_blocks).
std::expected<Unit, ParseError> parse_unit(std::string_view text, const ParseOptions& options = {});

// One expression and nothing after it (for conditions typed elsewhere, and for tests).
std::expected<Expr, ParseError> parse_expression(std::string_view text,
                                                 const ParseOptions& options = {});

}  // namespace st_syntax
