#pragma once
// The recursive-descent parser over a token list: one member function per grammar rule.
// Syntax errors unwind as SyntaxError to the entry points, which turn them into ParseError.

#include <st_syntax/ast.hpp>
#include <st_syntax/parse_error.hpp>
#include <st_syntax/parser.hpp>
#include <st_syntax/token.hpp>

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace st_syntax {

struct SyntaxError {
    Span span;
    std::string message;
};

class Parser {
  public:
    Parser(std::span<const Token> tokens, const ParseOptions& options);

    SourceFile source_file();
    std::vector<TypeDecl> type_block();
    ExprPtr expression();
    void expect_end_of_input();

    // For rules that look for constructs among tokens they do not parse.
    const Token& current() const { return peek(); }
    void skip() { advance(); }

  private:
    friend class Nesting;

    // Tokens
    const Token& peek(std::size_t ahead = 0) const;
    bool at(TokenKind kind) const { return peek().kind == kind; }
    const Token& advance();
    bool accept(TokenKind kind);
    const Token& expect(TokenKind kind);
    void expect_semicolon();
    Span since(std::uint32_t start) const { return {start, prev_end_}; }
    [[noreturn]] void fail(Span span, std::string message) const;
    [[noreturn]] void fail_expected(std::string_view what) const;

    // Units and declarations
    Unit unit();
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
    Call call();
    Argument argument();
    ExprPtr literal(const Token& token);
    ExprPtr make(Span span, Expr::Node node) const;

    std::span<const Token> tokens_;
    const ParseOptions& options_;
    std::size_t pos_ = 0;
    std::uint32_t prev_end_ = 0;
    unsigned depth_ = 0;
};

// Runs `rule` on a fresh parser over the tokens of `text`; a lexing or syntax error becomes
// the ParseError.
template <typename Rule>
auto parse_with(std::string_view text, const ParseOptions& options, Rule&& rule)
    -> std::expected<decltype(rule(std::declval<Parser&>())), ParseError> {
    auto tokens = tokenize(text);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    Parser parser(*tokens, options);
    try {
        return rule(parser);
    } catch (SyntaxError& error) {
        return std::unexpected(make_parse_error(text, error.span, std::move(error.message)));
    }
}

}  // namespace st_syntax
