#pragma once
// The recursive-descent parser over the tokens of a text, lexed as it goes: one member
// function per grammar rule. Syntax errors unwind as SyntaxError and malformed tokens as
// LexError to the entry points, which turn them into ParseError.

#include "lexer.hpp"

#include <st_syntax/ast.hpp>
#include <st_syntax/parse_error.hpp>
#include <st_syntax/parser.hpp>
#include <st_syntax/token.hpp>

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace st_syntax {

struct SyntaxError {
    Span span;
    std::string message;
};

struct LexError {
    ParseError error;
};

class Parser {
  public:
    // `text` must outlive the parser.
    Parser(std::string_view text, const ParseOptions& options, BodySink* sink = nullptr);

    SourceFile source_file();
    std::vector<TypeDecl> type_block();
    ExprPtr expression();
    void expect_end_of_input();

    // For rules that look for constructs among tokens they do not parse.
    Token current() const { return peek(); }
    void skip() { advance(); }

    // The first malformed token after those lexed so far, if any: one there is the error of
    // the whole text, also when the parse stopped at a syntax error before it.
    std::optional<ParseError> error_in_rest_of_text() const;

  private:
    friend class Nesting;

    // Tokens, by value: looking further ahead may move the ones already lexed.
    Token peek(std::size_t ahead = 0) const {
        std::size_t index = head_ + ahead;
        return index < ahead_.size() ? ahead_[index] : lex_up_to(index);
    }
    Token lex_up_to(std::size_t index) const;
    bool at(TokenKind kind) const { return peek().kind == kind; }
    Token advance();
    bool accept(TokenKind kind);
    Token expect(TokenKind kind);
    void expect_semicolon();
    Span since(std::uint32_t start) const { return {start, prev_end_}; }
    [[noreturn]] void fail(Span span, std::string message) const;
    [[noreturn]] void fail_expected(std::string_view what) const;

    // Units and declarations
    Unit unit(std::span<const TypeDecl> types_before);
    VarBlock var_block();
    void var_decls(std::vector<VarDecl>& out);
    TypeDecl type_decl();
    TypeSpec type_spec();
    TypeSpec::Node string_type();
    TypeSpec::Node array_type();
    TypeSpec::Node struct_type();
    TypeSpec::Node enum_type();
    TypeSpec::Node named_or_subrange_type();

    // Statements
    StmtList statements(bool in_case_branch = false);
    bool starts_statement() const;
    bool at_case_label() const;
    Stmt statement();
    Stmt::Node assignment_or_call();
    Stmt::Node if_stmt();
    Stmt::Node case_stmt();
    CaseBranch case_branch();
    Stmt::Node for_stmt();
    Stmt::Node while_stmt();
    Stmt::Node repeat_stmt();
    Stmt::Node return_stmt();
    void end_keyword(TokenKind end);

    // Expressions, lowest precedence first
    ExprPtr binary(std::size_t min_level);
    ExprPtr unary();
    ExprPtr power();
    ExprPtr postfix();
    ExprPtr primary();
    ExprPtr array_init();
    ExprPtr struct_init();
    Call call();
    void arguments(Call& c);
    Stmt::Node element_call(ExprPtr target);
    Argument argument();
    ExprPtr literal(const Token& token);
    ExprPtr make(Span span, Expr::Node node) const;

    // Consumed tokens are dropped once this many have gathered before the next one.
    static constexpr std::size_t dropped_at_once = 256;

    std::string_view text_;
    mutable Lexer lexer_;
    mutable std::vector<Token> ahead_;  // lexed; ahead_[head_] is the next one
    std::size_t head_ = 0;
    const ParseOptions& options_;
    BodySink* sink_;
    std::uint32_t prev_end_ = 0;
    unsigned depth_ = 0;
};

// Runs `rule` on a fresh parser over the tokens of `text`. A malformed token anywhere in the
// text is the ParseError, before any syntax error: as if the whole text were lexed first.
template <typename Rule>
auto parse_with(std::string_view text, const ParseOptions& options, Rule&& rule,
                BodySink* sink = nullptr)
    -> std::expected<decltype(rule(std::declval<Parser&>())), ParseError> {
    Parser parser(text, options, sink);
    try {
        auto result = rule(parser);
        if (auto error = parser.error_in_rest_of_text()) return std::unexpected(std::move(*error));
        return result;
    } catch (SyntaxError& error) {
        if (auto lexing = parser.error_in_rest_of_text()) {
            return std::unexpected(std::move(*lexing));
        }
        return std::unexpected(make_parse_error(text, error.span, std::move(error.message)));
    } catch (LexError& error) {
        return std::unexpected(std::move(error.error));
    }
}

}  // namespace st_syntax
