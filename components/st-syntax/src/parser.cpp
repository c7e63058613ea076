/*
 * Builds a syntax tree from structured text by recursive descent, roughly one method per grammar
 * rule, with precedence climbing for binary operators. Tokens are lexed on demand into ahead_,
 * inspected through peek() and consumed by advance(), which also records in prev_end_ where the
 * last one ended. A rule that cannot match throws, so callers need no checks after a sub-rule
 * returns. Types, statements and operands count their depth through Nesting, which bounds the
 * recursion. Given a sink, the parser hands over body statements one by one instead of keeping
 * them in the unit.
 */
#include "literals.hpp"
#include "syntax_parser.hpp"

#include <fmt/format.h>

#include <array>
#include <iterator>
#include <utility>

namespace st_syntax {

// Counts one level of nesting for as long as it lives; too deep a level is a syntax error
// rather than a deep recursion here and in every later walk of the tree.
class Nesting {
  public:
    // Starts from zero and goes through add(), so the limit is tested in one place. With levels =
    // 0 it takes nothing yet, and a loop can add levels as its tree grows.
    Nesting(Parser& parser, unsigned levels = 1) : parser_(parser), levels_(0) { add(levels); }
    // Gives back exactly what this object took, so depth_ returns to its earlier value when a rule
    // ends.
    ~Nesting() { parser_.depth_ -= levels_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

    void add(unsigned levels = 1) {
        // Both counters move before the test, so when a later add() throws, the destructor still
        // takes back the full amount. A depth equal to max_nesting is allowed; one more fails.
        parser_.depth_ += levels;
        levels_ += levels;
        if (parser_.depth_ > parser_.options_.max_nesting) {
            parser_.fail(parser_.peek().span,
                         fmt::format("nesting too deep: more than {} levels of expressions, "
                                     "statements or types",
                                     parser_.options_.max_nesting));
        }
    }

  private:
    Parser& parser_;
    unsigned levels_;
};

namespace {

// The end token has no text worth quoting, so it is named in words.
std::string found(const Token& token, std::string_view text) {
    if (token.kind == TokenKind::EndOfInput) return "end of text";
    return fmt::format("'{}'", token.text(text));
}

bool is_unit_keyword(TokenKind kind) {
    return kind == TokenKind::KwProgram || kind == TokenKind::KwFunction ||
           kind == TokenKind::KwFunctionBlock;
}

// Serves as a test as well as a mapping: unit() reads blocks for as long as this gives a value,
// and var_block() then dereferences it.
std::optional<VarKind> var_kind(TokenKind kind) {
    switch (kind) {
        case TokenKind::KwVar:
            return VarKind::Local;
        case TokenKind::KwVarInput:
            return VarKind::Input;
        case TokenKind::KwVarOutput:
            return VarKind::Output;
        case TokenKind::KwVarInOut:
            return VarKind::InOut;
        case TokenKind::KwVarTemp:
            return VarKind::Temp;
        case TokenKind::KwVarGlobal:
            return VarKind::Global;
        case TokenKind::KwVarExternal:
            return VarKind::External;
        default:
            return std::nullopt;
    }
}

struct Operator {
    TokenKind token;
    BinaryOp op;
};

constexpr Operator or_operators[] = {{TokenKind::KwOr, BinaryOp::Or}};
constexpr Operator xor_operators[] = {{TokenKind::KwXor, BinaryOp::Xor}};
// AND and '&' are two spellings of one operator and give the same node.
constexpr Operator and_operators[] = {{TokenKind::KwAnd, BinaryOp::And},
                                      {TokenKind::Ampersand, BinaryOp::And}};
constexpr Operator equality_operators[] = {{TokenKind::Equal, BinaryOp::Eq},
                                           {TokenKind::NotEqual, BinaryOp::Ne}};
constexpr Operator comparison_operators[] = {{TokenKind::Less, BinaryOp::Lt},
                                             {TokenKind::LessEqual, BinaryOp::Le},
                                             {TokenKind::Greater, BinaryOp::Gt},
                                             {TokenKind::GreaterEqual, BinaryOp::Ge}};
constexpr Operator additive_operators[] = {{TokenKind::Plus, BinaryOp::Add},
                                           {TokenKind::Minus, BinaryOp::Sub}};
constexpr Operator multiplicative_operators[] = {{TokenKind::Star, BinaryOp::Mul},
                                                 {TokenKind::Slash, BinaryOp::Div},
                                                 {TokenKind::KwMod, BinaryOp::Mod}};

// Binary operator levels from the loosest (OR) to the tightest below the unary operators;
// ** binds tighter than unary minus and NOT and is handled by power().
constexpr std::array<std::span<const Operator>, 7> operator_levels = {
    or_operators,         xor_operators,      and_operators,           equality_operators,
    comparison_operators, additive_operators, multiplicative_operators};

// An empty result means that the token is no operator of this level; binary() then tries the next
// tighter one.
std::optional<BinaryOp> operator_of(std::span<const Operator> level, TokenKind kind) {
    for (const auto& entry : level) {
        if (entry.token == kind) return entry.op;
    }
    return std::nullopt;
}

}  // namespace

// A null sink means that statements are kept in Unit::body. lexer_ is built from the member text_,
// so text_ has to be declared before it in the class.
Parser::Parser(std::string_view text, const ParseOptions& options, BodySink* sink)
    : text_(text), lexer_(text), options_(options), sink_(sink) {}

// ------------------------------------------------------------------ tokens

// Past the end of the text every token is its EndOfInput.
Token Parser::lex_up_to(std::size_t index) const {
    while (index >= ahead_.size()) {
        // The end token is stored once. Without this test, looking further ahead would keep
        // appending copies of it.
        if (!ahead_.empty() && ahead_.back().kind == TokenKind::EndOfInput) return ahead_.back();
        auto token = lexer_.next();
        // Thrown as a type of its own, so a malformed token can be told apart from a grammar
        // error.
        if (!token) throw LexError{std::move(token.error())};
        ahead_.push_back(*token);
    }
    return ahead_[index];
}

// Tokens behind the parser are dropped: when it has caught up with what it looked ahead at,
// and now and then when it keeps looking a token or two ahead.
Token Parser::advance() {
    // Held by value, because the buffer it came from may be cleared or shifted below.
    Token token = peek();
    // The end token is never passed, so calling this again at the end of the text yields it again.
    if (token.kind != TokenKind::EndOfInput) {
        ++head_;
        if (head_ == ahead_.size()) {
            // The usual case: nothing is buffered beyond this token, so emptying the vector costs
            // no moves.
            ahead_.clear();
            head_ = 0;
        } else if (head_ >= dropped_at_once) {
            // Erasing moves the remaining tokens to the front, so it is done in batches and not
            // per token. head_ must go back to 0 with it, since it indexes the same vector.
            ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    // Kept for errors that belong after the previous token, such as a missing semicolon.
    prev_end_ = token.span.end;
    return token;
}

// Continues from where the lexer stands, not from the parser's position: tokens already in ahead_
// were lexed without error. It uses up the lexer, so no parsing can follow.
std::optional<ParseError> Parser::error_in_rest_of_text() const {
    for (;;) {
        auto token = lexer_.next();
        if (!token) return std::move(token.error());
        if (token->kind == TokenKind::EndOfInput) return std::nullopt;
    }
}

// Consumes the token only on a match, which lets optional parts and separator loops be written as
// plain conditions.
bool Parser::accept(TokenKind kind) {
    if (!at(kind)) return false;
    advance();
    return true;
}

// Either returns a token of the requested kind or throws, so the result needs no test.
Token Parser::expect(TokenKind kind) {
    if (!at(kind)) fail_expected(describe(kind));
    return advance();
}

// A missing ';' is shown where it belongs: right after the text before it.
void Parser::expect_semicolon() {
    if (accept(TokenKind::Semicolon)) return;
    fail({prev_end_, prev_end_}, fmt::format("expected ';', found {}", found(peek(), text_)));
}

// Leaves by exception in every case; code after a failed check may therefore rely on the condition
// it tested.
void Parser::fail(Span span, std::string message) const {
    throw SyntaxError{span, std::move(message)};
}

void Parser::fail_expected(std::string_view what) const {
    fail(peek().span, fmt::format("expected {}, found {}", what, found(peek(), text_)));
}

// Needed after a rule that stops at the first token it cannot use, since trailing text would
// otherwise go unnoticed.
void Parser::expect_end_of_input() {
    if (!at(TokenKind::EndOfInput)) fail_expected("end of text");
}

// ------------------------------------------------------------------ units and declarations

// source_file := { type_block | unit }
SourceFile Parser::source_file() {
    SourceFile file;
    while (!at(TokenKind::EndOfInput)) {
        if (at(TokenKind::KwType)) {
            // Types from all TYPE blocks collect in one list, in source order.
            auto decls = type_block();
            std::move(decls.begin(), decls.end(), std::back_inserter(file.types));
        } else if (is_unit_keyword(peek().kind)) {
            // The unit gets a view of the types declared so far. The view is good only during this
            // call, since a later TYPE block may reallocate the vector.
            file.units.push_back(unit(file.types));
        } else {
            fail_expected("PROGRAM, FUNCTION, FUNCTION_BLOCK or TYPE");
        }
    }
    return file;
}

// unit := (PROGRAM | FUNCTION | FUNCTION_BLOCK) name [':' type] { var_block } statements END_x
Unit Parser::unit(std::span<const TypeDecl> types_before) {
    Unit unit;
    const Token& keyword = advance();
    // A PROGRAM needs no branch below: it keeps this closing keyword and the default unit kind.
    TokenKind end = TokenKind::KwEndProgram;
    if (keyword.kind == TokenKind::KwFunction) {
        unit.kind = UnitKind::Function;
        end = TokenKind::KwEndFunction;
    } else if (keyword.kind == TokenKind::KwFunctionBlock) {
        unit.kind = UnitKind::FunctionBlock;
        end = TokenKind::KwEndFunctionBlock;
    }
    const Token& name = expect(TokenKind::Identifier);
    unit.name = std::string(name.text(text_));
    unit.name_span = name.span;
    // Only a FUNCTION may have a return type; after the name of another unit a ':' is left in
    // place and fails at the end keyword.
    if (unit.kind == UnitKind::Function && accept(TokenKind::Colon)) {
        unit.return_type = std::make_shared<const TypeSpec>(type_spec());
    }
    while (var_kind(peek().kind)) unit.var_blocks.push_back(var_block());
    // With a sink, unit.body stays empty and each statement is passed on as soon as it is parsed,
    // so a long body is not held in memory here.
    if (sink_) {
        // Called after the declarations and before the first statement, when the name, return type
        // and variables are known but unit.span is not yet set. An error further on does not take
        // back statements already delivered.
        sink_->begin_body(unit, types_before);
        while (starts_statement()) sink_->statement(statement());
    } else {
        unit.body = statements();
    }
    // The statement loop stops at the first token that cannot start a statement, so a stray token
    // in the body is reported here as a missing end keyword.
    expect(end);
    unit.span = since(keyword.span.start);
    return unit;
}

// var_block := VAR_kind { CONSTANT | RETAIN | NON_RETAIN | PERSISTENT } { var_decls } END_VAR
VarBlock Parser::var_block() {
    VarBlock block;
    const Token& keyword = advance();
    // The dereference relies on the caller: unit() enters only when var_kind() has a value for the
    // current token.
    block.kind = *var_kind(keyword.kind);
    // Qualifiers may come in any order and repeat. RETAIN and PERSISTENT set the same flag, while
    // NON_RETAIN is consumed and changes nothing.
    for (;;) {
        if (accept(TokenKind::KwConstant)) {
            block.constant = true;
        } else if (accept(TokenKind::KwRetain) || accept(TokenKind::KwPersistent)) {
            block.retain = true;
        } else if (!accept(TokenKind::KwNonRetain)) {
            break;
        }
    }
    while (at(TokenKind::Identifier)) var_decls(block.decls);
    expect(TokenKind::KwEndVar);
    block.span = since(keyword.span.start);
    return block;
}

// var_decls := name { ',' name } [AT address] ':' type [':=' expression] ';'
void Parser::var_decls(std::vector<VarDecl>& out) {
    // Position of the first name, used as the start for every declaration of the list.
    std::uint32_t start = peek().span.start;
    std::vector<Token> names{expect(TokenKind::Identifier)};
    while (accept(TokenKind::Comma)) names.push_back(expect(TokenKind::Identifier));
    std::optional<DirectAddress> location;
    if (accept(TokenKind::KwAt)) {
        if (!at(TokenKind::DirectAddress)) fail_expected("a direct address");
        // literal() has already split the address into its parts; they are copied out before the
        // temporary node is destroyed.
        location = std::get<DirectAddress>(literal(advance())->node);
    }
    expect(TokenKind::Colon);
    // Held by shared pointer because all names of one declaration use it: "a, b : INT := 5;" gives
    // two VarDecls that point to the same type and the same initial value.
    auto type = std::make_shared<const TypeSpec>(type_spec());
    std::shared_ptr<const Expr> initial;
    if (accept(TokenKind::Assign)) initial = expression();
    expect_semicolon();
    for (const Token& name : names) {
        out.push_back(VarDecl{std::string(name.text(text_)), name.span, location, type, initial,
                              since(start)});
    }
}

// type_block := TYPE { type_decl } END_TYPE
std::vector<TypeDecl> Parser::type_block() {
    expect(TokenKind::KwType);
    std::vector<TypeDecl> decls;
    while (at(TokenKind::Identifier)) decls.push_back(type_decl());
    expect(TokenKind::KwEndType);
    return decls;
}

// type_decl := name ':' type [':=' expression] ';'   (the ';' is optional after END_STRUCT)
TypeDecl Parser::type_decl() {
    // type_block() has checked that this is an Identifier, so plain advance() is enough.
    const Token& name = advance();
    expect(TokenKind::Colon);
    TypeDecl decl{std::string(name.text(text_)),
                  name.span,
                  std::make_shared<const TypeSpec>(type_spec()),
                  nullptr,
                  {}};
    if (accept(TokenKind::Assign)) decl.initial = expression();
    // A STRUCT without an initial value already ends in END_STRUCT, so its ';' may be missing but
    // is consumed when present. An ARRAY OF STRUCT is an array type and still needs one.
    bool ends_with_keyword = std::holds_alternative<StructType>(decl.type->node) && !decl.initial;
    if (!(ends_with_keyword && !at(TokenKind::Semicolon))) expect_semicolon();
    decl.span = since(name.span.start);
    return decl;
}

// type := string_type | array_type | struct_type | enum_type | named_or_subrange_type
TypeSpec Parser::type_spec() {
    // Types recurse through array elements and struct fields, so each level is counted here.
    Nesting nesting(*this);
    std::uint32_t start = peek().span.start;
    TypeSpec::Node node;
    switch (peek().kind) {
        case TokenKind::KwString:
        case TokenKind::KwWString:
            node = string_type();
            break;
        case TokenKind::KwArray:
            node = array_type();
            break;
        case TokenKind::KwStruct:
            node = struct_type();
            break;
        case TokenKind::LParen:
            node = enum_type();
            break;
        case TokenKind::Identifier:
            node = named_or_subrange_type();
            break;
        default:
            // Throws, so an unset node never reaches the return below.
            fail_expected("a type");
    }
    return TypeSpec{since(start), std::move(node)};
}

// string_type := (STRING | WSTRING) [ '[' expression ']' | '(' expression ')' ]
TypeSpec::Node Parser::string_type() {
    // The opening keyword alone decides between narrow and wide. The length stays null when
    // neither bracket follows, which keeps plain STRING apart from STRING[80].
    StringType type{advance().kind == TokenKind::KwWString, nullptr};
    if (accept(TokenKind::LBracket)) {
        type.length = expression();
        expect(TokenKind::RBracket);
    } else if (accept(TokenKind::LParen)) {
        type.length = expression();
        expect(TokenKind::RParen);
    }
    return type;
}

// array_type := ARRAY '[' range { ',' range } ']' OF type;   range := expression '..' expression
TypeSpec::Node Parser::array_type() {
    advance();
    expect(TokenKind::LBracket);
    ArrayType type;
    // At least one range is required. "ARRAY[1..3, 0..7] OF INT" gives two ranges in one
    // ArrayType, whereas "ARRAY[1..3] OF ARRAY[0..7] OF INT" nests a second type.
    do {
        std::uint32_t start = peek().span.start;
        ArrayRange range;
        // The expression stops at '..' because that token is in none of the operator tables.
        range.low = expression();
        expect(TokenKind::DotDot);
        range.high = expression();
        range.span = since(start);
        type.ranges.push_back(std::move(range));
    } while (accept(TokenKind::Comma));
    expect(TokenKind::RBracket);
    expect(TokenKind::KwOf);
    type.element = std::make_unique<TypeSpec>(type_spec());
    return type;
}

// struct_type := STRUCT { var_decls } END_STRUCT
TypeSpec::Node Parser::struct_type() {
    advance();
    StructType type;
    while (at(TokenKind::Identifier)) var_decls(type.fields);
    expect(TokenKind::KwEndStruct);
    return type;
}

// enum_type := '(' enum_value { ',' enum_value } ')';   enum_value := name [':=' expression]
TypeSpec::Node Parser::enum_type() {
    advance();
    EnumType type;
    do {
        const Token& name = expect(TokenKind::Identifier);
        EnumValue value{std::string(name.text(text_)), name.span, nullptr};
        // A name without ':=' keeps a null value; no number is assigned here.
        if (accept(TokenKind::Assign)) value.value = expression();
        value.span = since(name.span.start);
        type.values.push_back(std::move(value));
    } while (accept(TokenKind::Comma));
    expect(TokenKind::RParen);
    return type;
}

// named_or_subrange_type := name [ '(' expression '..' expression ')' ]
TypeSpec::Node Parser::named_or_subrange_type() {
    std::string name(advance().text(text_));
    // A '(' after the name is what turns INT into a subrange such as INT(0..100).
    if (!accept(TokenKind::LParen)) return NamedType{std::move(name)};
    // Members in braces are evaluated left to right, so the name is taken first and the low bound
    // is then parsed. The high bound waits until '..' has been consumed.
    SubrangeType type{std::move(name), expression(), nullptr};
    expect(TokenKind::DotDot);
    type.high = expression();
    expect(TokenKind::RParen);
    return type;
}

// ------------------------------------------------------------------ statements

bool Parser::starts_statement() const {
    // Lists what may open a statement. Everything else, including ELSE, UNTIL and the END_
    // keywords, ends a statement list without being consumed.
    switch (peek().kind) {
        case TokenKind::Identifier:
        case TokenKind::DirectAddress:
        case TokenKind::Semicolon:
        case TokenKind::KwIf:
        case TokenKind::KwCase:
        case TokenKind::KwFor:
        case TokenKind::KwWhile:
        case TokenKind::KwRepeat:
        case TokenKind::KwExit:
        case TokenKind::KwContinue:
        case TokenKind::KwReturn:
            return true;
        default:
            return false;
    }
}

// Inside a CASE branch a name may start the next branch's labels (Red: or Red, Blue: or
// Low..High:) rather than a statement: it does when a ':' comes before any ':=' or ';'.
bool Parser::at_case_label() const {
    // Scans only over tokens that can occur in a simple label. "Red, Blue:" reaches the ':' and is
    // a label; "x := 1;" stops at ':=' and "a[1] := 2;" at '['. The end token falls under the
    // default too, so the scan always ends.
    for (std::size_t ahead = 0;; ++ahead) {
        switch (peek(ahead).kind) {
            case TokenKind::Colon:
                return true;
            case TokenKind::Identifier:
            case TokenKind::Integer:
            case TokenKind::Dot:
            case TokenKind::DotDot:
            case TokenKind::Comma:
            case TokenKind::Plus:
            case TokenKind::Minus:
                continue;
            default:
                return false;
        }
    }
}

// statements := { statement }
StmtList Parser::statements(bool in_case_branch) {
    StmtList list;
    // The look ahead is needed only for names, since a number cannot start a statement and ends
    // the branch by itself. The test at(Identifier) comes first to spare other statements the
    // scan.
    while (starts_statement() &&
           !(in_case_branch && at(TokenKind::Identifier) && at_case_label())) {
        list.push_back(statement());
    }
    return list;
}

// statement := ';' | if | case | for | while | repeat | EXIT ';' | CONTINUE ';' | return
//            | assignment | call_statement
Stmt Parser::statement() {
    // Bodies of compound statements come back through here, so every nested IF or loop takes one
    // level.
    Nesting nesting(*this);
    std::uint32_t start = peek().span.start;
    Stmt::Node node;
    switch (peek().kind) {
        case TokenKind::Semicolon:
            // A lone ';' is kept as an EmptyStmt, so it still has a place and a span in the tree.
            advance();
            node = EmptyStmt{};
            break;
        case TokenKind::KwIf:
            node = if_stmt();
            break;
        case TokenKind::KwCase:
            node = case_stmt();
            break;
        case TokenKind::KwFor:
            node = for_stmt();
            break;
        case TokenKind::KwWhile:
            node = while_stmt();
            break;
        case TokenKind::KwRepeat:
            node = repeat_stmt();
            break;
        case TokenKind::KwExit:
            advance();
            expect_semicolon();
            node = ExitStmt{};
            break;
        case TokenKind::KwContinue:
            advance();
            expect_semicolon();
            node = ContinueStmt{};
            break;
        case TokenKind::KwReturn:
            node = return_stmt();
            break;
        default:
            // Reached for names and direct addresses; a token that starts neither fails further
            // down in primary().
            node = assignment_or_call();
            break;
    }
    return Stmt{since(start), std::move(node)};
}

// assignment := target ':=' expression ';';   call_statement := call ';'
Stmt::Node Parser::assignment_or_call() {
    // A name directly followed by '(' can only be a call, so two tokens settle the choice.
    if (at(TokenKind::Identifier) && peek(1).kind == TokenKind::LParen) {
        Call c = call();
        expect_semicolon();
        return c;
    }
    AssignStmt assign;
    assign.target = postfix();
    // postfix() stops at a '(' after an index, as in timers[2](IN := x). Only an indexed target is
    // accepted as a call here; any other target goes on to require ':='.
    if (at(TokenKind::LParen) && std::holds_alternative<IndexExpr>(assign.target->node)) {
        return element_call(std::move(assign.target));
    }
    expect(TokenKind::Assign);
    assign.value = expression();
    expect_semicolon();
    return assign;
}

// The END_ keyword of a compound statement, with the ';' that may follow it.
void Parser::end_keyword(TokenKind end) {
    expect(end);
    accept(TokenKind::Semicolon);
}

// if := IF expression THEN statements { ELSIF expression THEN statements }
//       [ELSE statements] END_IF [';']
Stmt::Node Parser::if_stmt() {
    advance();
    IfStmt stmt;
    stmt.condition = expression();
    expect(TokenKind::KwThen);
    stmt.then_body = statements();
    // Each ELSIF becomes an entry beside the first condition and not a nested IF, so a long chain
    // adds no nesting depth.
    while (at(TokenKind::KwElsif)) {
        std::uint32_t start = advance().span.start;
        ElsifBranch branch;
        branch.condition = expression();
        expect(TokenKind::KwThen);
        branch.body = statements();
        branch.span = since(start);
        stmt.elsifs.push_back(std::move(branch));
    }
    if (accept(TokenKind::KwElse)) stmt.else_body = statements();
    end_keyword(TokenKind::KwEndIf);
    return stmt;
}

// case := CASE expression OF { case_branch } [ELSE statements] END_CASE [';']
Stmt::Node Parser::case_stmt() {
    advance();
    CaseStmt stmt;
    stmt.selector = expression();
    expect(TokenKind::KwOf);
    // The end token also stops the loop, so an unclosed CASE is reported as a missing END_CASE and
    // not as a missing label expression.
    while (!at(TokenKind::KwElse) && !at(TokenKind::KwEndCase) && !at(TokenKind::EndOfInput)) {
        stmt.branches.push_back(case_branch());
    }
    if (accept(TokenKind::KwElse)) stmt.else_body = statements();
    end_keyword(TokenKind::KwEndCase);
    return stmt;
}

// case_branch := label { ',' label } ':' statements;   label := expression ['..' expression]
CaseBranch Parser::case_branch() {
    CaseBranch branch;
    std::uint32_t start = peek().span.start;
    do {
        std::uint32_t label_start = peek().span.start;
        CaseLabel label;
        // Labels are whole expressions, so -1, Red and 16#10 all go through the same path; `high`
        // stays null for a single value.
        label.low = expression();
        if (accept(TokenKind::DotDot)) label.high = expression();
        label.span = since(label_start);
        branch.labels.push_back(std::move(label));
    } while (accept(TokenKind::Comma));
    expect(TokenKind::Colon);
    // The flag makes the body stop where the next branch begins with a name.
    branch.body = statements(true);
    branch.span = since(start);
    return branch;
}

// for := FOR name ':=' expression TO expression [BY expression] DO statements END_FOR [';']
Stmt::Node Parser::for_stmt() {
    advance();
    ForStmt stmt;
    const Token& variable = expect(TokenKind::Identifier);
    stmt.variable = std::string(variable.text(text_));
    stmt.variable_span = variable.span;
    expect(TokenKind::Assign);
    stmt.start = expression();
    expect(TokenKind::KwTo);
    stmt.end = expression();
    // `step` stays null without BY; no default of 1 is filled in here.
    if (accept(TokenKind::KwBy)) stmt.step = expression();
    expect(TokenKind::KwDo);
    stmt.body = statements();
    end_keyword(TokenKind::KwEndFor);
    return stmt;
}

// while := WHILE expression DO statements END_WHILE [';']
Stmt::Node Parser::while_stmt() {
    advance();
    WhileStmt stmt;
    stmt.condition = expression();
    expect(TokenKind::KwDo);
    stmt.body = statements();
    end_keyword(TokenKind::KwEndWhile);
    return stmt;
}

// repeat := REPEAT statements UNTIL expression END_REPEAT [';']
Stmt::Node Parser::repeat_stmt() {
    advance();
    RepeatStmt stmt;
    stmt.body = statements();
    expect(TokenKind::KwUntil);
    // The condition follows the body, so UNTIL is what ends the statement list.
    stmt.until = expression();
    end_keyword(TokenKind::KwEndRepeat);
    return stmt;
}

// return := RETURN [expression] ';'
Stmt::Node Parser::return_stmt() {
    advance();
    ReturnStmt stmt;
    // The value stays null for a plain "RETURN;".
    if (!at(TokenKind::Semicolon)) stmt.value = expression();
    expect_semicolon();
    return stmt;
}

// ------------------------------------------------------------------ expressions

ExprPtr Parser::make(Span span, Expr::Node node) const {
    return std::make_unique<Expr>(Expr{span, std::move(node)});
}

// expression := binary(OR level)
ExprPtr Parser::expression() {
    // Level 0 is the loosest, so all binary operators are admitted.
    return binary(0);
}

// binary(level) := unary { operator of this level or tighter, binary(its level + 1) }:
// precedence climbing over operator_levels, left to right within a level, one frame per operand.
ExprPtr Parser::binary(std::size_t min_level) {
    ExprPtr lhs = unary();
    // Created after the first operand, with nothing taken yet. In a + b + c the left side grows
    // one level deeper per operator though the parser only loops, and later walks of the tree
    // would recurse that deep.
    Nesting chain(*this, 0);  // every operator of a chain is one more level of the tree
    for (;;) {
        std::optional<BinaryOp> op;
        std::size_t level = min_level;
        // Searches from the loosest allowed level upwards. The step also runs after the match,
        // which leaves `level` one past the operator found.
        for (; level < operator_levels.size() && !op; ++level)
            op = operator_of(operator_levels[level], peek().kind);
        if (!op) return lhs;
        advance();
        chain.add();
        // In a + b * c, '+' is found at level 5, so the right side is parsed with level 6 and
        // takes in b * c. In a - b - c, the same level 6 keeps the second '-' out of the right
        // side, and the loop builds (a - b) - c.
        ExprPtr rhs = binary(level);  // `level` is one past the operator's own level here
        // Computed before the operands are moved into the new node.
        Span span = join(lhs->span, rhs->span);
        lhs = make(span, BinaryExpr{*op, std::move(lhs), std::move(rhs)});
    }
}

// unary := ('-' | NOT) unary | '+' unary | power
ExprPtr Parser::unary() {
    // Every operand passes here, so a pair of parentheses costs one level through the expression
    // inside it.
    Nesting nesting(*this);
    const Token& token = peek();
    if (token.kind == TokenKind::Minus || token.kind == TokenKind::KwNot) {
        advance();
        UnaryOp op = token.kind == TokenKind::Minus ? UnaryOp::Neg : UnaryOp::Not;
        // Recurses so that signs can stack, as in NOT NOT a. Since the recursion ends in power(),
        // -2 ** 2 negates the result of 2 ** 2, while -a * b negates only a.
        ExprPtr operand = unary();
        Span span = join(token.span, operand->span);
        return make(span, UnaryExpr{op, std::move(operand)});
    }
    if (token.kind == TokenKind::Plus) {
        advance();
        ExprPtr operand = unary();
        // A plus sign adds no node; the operand's span is widened to include it, so positions
        // still cover the source.
        operand->span.start = token.span.start;
        return operand;
    }
    return power();
}

// power := postfix { '**' (postfix | unary-with-sign) }, left to right
ExprPtr Parser::power() {
    ExprPtr lhs = postfix();
    Nesting chain(*this, 0);
    // The loop makes the operator left associative: 2 ** 3 ** 2 is (2 ** 3) ** 2, which is 64.
    while (accept(TokenKind::Power)) {
        chain.add();
        // postfix() cannot read a sign, so 2 ** -1 goes through unary(). That call takes any
        // further '**' too: 2 ** -3 ** 2 becomes 2 ** (-(3 ** 2)).
        bool signed_operand = at(TokenKind::Minus) || at(TokenKind::Plus) || at(TokenKind::KwNot);
        ExprPtr rhs = signed_operand ? unary() : postfix();
        Span span = join(lhs->span, rhs->span);
        lhs = make(span, BinaryExpr{BinaryOp::Pow, std::move(lhs), std::move(rhs)});
    }
    return lhs;
}

// postfix := primary { '.' name | '.' bit | '[' expression { ',' expression } ']' }
ExprPtr Parser::postfix() {
    ExprPtr expr = primary();
    Nesting chain(*this, 0);
    for (;;) {
        // Read before expr is moved into the next node. Each wrapping keeps the same start, so the
        // outer node of a.b[1] begins at a.
        std::uint32_t start = expr->span.start;
        if (accept(TokenKind::Dot)) {
            // Every member, bit or index step wraps the expression built so far, which deepens the
            // tree by one.
            chain.add();
            if (at(TokenKind::Integer)) {
                const Token& bit = advance();
                auto value = integer_value(bit.text(text_));
                // integer_value() returns values above INT64_MAX as negative numbers, so this test
                // rejects them along with INT#-1.
                if (!value || *value < 0) fail(bit.span, "expected a bit number");
                expr = make(since(start),
                            BitAccess{std::move(expr), static_cast<std::uint64_t>(*value)});
                continue;
            }
            const Token& member = expect(TokenKind::Identifier);
            expr = make(since(start),
                        MemberExpr{std::move(expr), std::string(member.text(text_)), member.span});
        } else if (accept(TokenKind::LBracket)) {
            chain.add();
            IndexExpr index{std::move(expr), {}};
            // Indices in one pair of brackets share a node: a[1, 2] is one IndexExpr with two
            // indices, a[1][2] is two nested ones.
            do index.indices.push_back(expression());
            while (accept(TokenKind::Comma));
            expect(TokenKind::RBracket);
            expr = make(since(start), std::move(index));
        } else {
            return expr;
        }
    }
}

// primary := literal | name | call | direct_address | '(' expression ')'
ExprPtr Parser::primary() {
    const Token& token = peek();
    switch (token.kind) {
        case TokenKind::Identifier: {
            // Must be decided before the name is consumed, because call() reads the name itself.
            if (peek(1).kind == TokenKind::LParen) {
                Call c = call();
                return make(since(token.span.start), std::move(c));
            }
            advance();
            return make(token.span, Identifier{std::string(token.text(text_))});
        }
        case TokenKind::LParen: {
            // '(' name ':=' cannot begin a parenthesised expression, as ':=' is no operator; three
            // tokens are enough to tell the two apart.
            if (peek(1).kind == TokenKind::Identifier && peek(2).kind == TokenKind::Assign) {
                return struct_init();
            }
            advance();
            ExprPtr inner = expression();
            expect(TokenKind::RParen);
            // The parentheses stay in the tree as a node of their own, although grouping is
            // already given by its shape.
            return make(since(token.span.start), ParenExpr{std::move(inner)});
        }
        case TokenKind::LBracket:
            return array_init();
        case TokenKind::Integer:
        case TokenKind::Real:
        case TokenKind::String:
        case TokenKind::WString:
        case TokenKind::Time:
        case TokenKind::Date:
        case TokenKind::TimeOfDay:
        case TokenKind::DateAndTime:
        case TokenKind::DirectAddress:
        case TokenKind::KwTrue:
        case TokenKind::KwFalse:
            return literal(advance());
        default:
            fail_expected("an expression");
    }
}

// array_init := '[' item { ',' item } ']'
// item := integer '(' [expression] ')' | expression
ExprPtr Parser::array_init() {
    // Comes on top of the level taken in unary(), so each nested array initialiser uses two
    // levels.
    Nesting nesting(*this);
    const std::uint32_t start = expect(TokenKind::LBracket).span.start;
    ArrayInit init;
    do {
        const std::uint32_t item_start = peek().span.start;
        ArrayInitItem item;
        // An integer before '(' has no other meaning in an expression. [2(7), 9] gives an item
        // with count 2 and value 7, then an item with value 9.
        if (at(TokenKind::Integer) && peek(1).kind == TokenKind::LParen) {
            const Token& count = advance();
            auto value = integer_value(count.text(text_));
            // As with bit numbers, a negative result also stands for a value too large for 63
            // bits.
            if (!value || *value < 0) fail(count.span, "expected a repetition count");
            item.count = static_cast<std::uint64_t>(*value);
            expect(TokenKind::LParen);
            // Empty parentheses, as in 3(), repeat an item whose value stays null.
            if (!at(TokenKind::RParen)) item.value = expression();
            expect(TokenKind::RParen);
        } else {
            item.value = expression();
        }
        item.span = since(item_start);
        init.items.push_back(std::move(item));
    } while (accept(TokenKind::Comma));
    expect(TokenKind::RBracket);
    return make(since(start), std::move(init));
}

// struct_init := '(' name ':=' expression { ',' name ':=' expression } ')'
ExprPtr Parser::struct_init() {
    Nesting nesting(*this);
    const std::uint32_t start = expect(TokenKind::LParen).span.start;
    StructInit init;
    // At least one field is needed; primary() comes here only after seeing the first name and
    // ':='.
    do {
        const Token& name = expect(TokenKind::Identifier);
        FieldInit field{std::string(name.text(text_)), name.span, nullptr};
        expect(TokenKind::Assign);
        field.value = expression();
        init.fields.push_back(std::move(field));
    } while (accept(TokenKind::Comma));
    expect(TokenKind::RParen);
    return make(since(start), std::move(init));
}

ExprPtr Parser::literal(const Token& token) {
    // Narrows the error from the whole token to the faulty part. A bad number in a token INT#...
    // at offset 10 has error offset 4, so its span starts at 14.
    auto fail_inside = [&](const LiteralError& error) {
        auto start = static_cast<std::uint32_t>(token.span.start + error.offset);
        fail({start, static_cast<std::uint32_t>(start + error.length)}, error.message);
    };
    const std::string_view raw = token.text(text_);
    // A copy for the node, which keeps the source spelling next to the value; `raw` is still used
    // for the conversions.
    std::string text(raw);
    switch (token.kind) {
        case TokenKind::Integer: {
            auto value = integer_value(raw);
            // fail_inside() throws, so the value can be dereferenced below.
            if (!value) fail_inside(value.error());
            return make(token.span, IntegerLiteral{*value, std::move(text)});
        }
        case TokenKind::Real: {
            auto value = real_value(raw);
            if (!value) fail_inside(value.error());
            return make(token.span, RealLiteral{*value, std::move(text)});
        }
        case TokenKind::String:
        case TokenKind::WString: {
            auto value = string_value(raw);
            if (!value) fail_inside(value.error());
            bool wide = token.kind == TokenKind::WString;
            return make(token.span, StringLiteral{std::move(text), std::move(*value), wide});
        }
        // Durations and dates keep only their text; no value is computed for them here.
        case TokenKind::Time:
            return make(token.span, TimeLiteral{std::move(text)});
        case TokenKind::Date:
            return make(token.span, DateLiteral{DateKind::Date, std::move(text)});
        case TokenKind::TimeOfDay:
            return make(token.span, DateLiteral{DateKind::TimeOfDay, std::move(text)});
        case TokenKind::DateAndTime:
            return make(token.span, DateLiteral{DateKind::DateAndTime, std::move(text)});
        case TokenKind::KwTrue:
            return make(token.span, BoolLiteral{true});
        case TokenKind::KwFalse:
            return make(token.span, BoolLiteral{false});
        default:
            break;
    }
    // A direct address: '%', the area letter, an optional size letter, then the digits.
    auto upper = [](char c) { return static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c); };
    DirectAddress address;
    char area = upper(raw[1]);
    address.area = area == 'I' ? IoArea::Input : area == 'Q' ? IoArea::Output : IoArea::Memory;
    // Index of the first digit, moved up by one when a size letter is present. %MD10 gives "10"
    // from index 3, and %I0.1 gives "0.1" from index 2 with the default size.
    std::size_t digits = 2;
    switch (upper(raw[2])) {
        case 'X':
            address.size = IoSize::Bit;
            ++digits;
            break;
        case 'B':
            address.size = IoSize::Byte;
            ++digits;
            break;
        case 'W':
            address.size = IoSize::Word;
            ++digits;
            break;
        case 'D':
            address.size = IoSize::DWord;
            ++digits;
            break;
        case 'L':
            address.size = IoSize::LWord;
            ++digits;
            break;
        default:
            break;
    }
    address.digits = std::string(raw.substr(digits));
    address.text = std::move(text);
    return make(token.span, std::move(address));
}

// element_call := name '[' indices ']' arguments ';'   (an element of an array of instances)
Stmt::Node Parser::element_call(ExprPtr target) {
    // Walks inward past all indices to the expression being indexed, so both a[1](...) and
    // a[1][2](...) are named a.
    const Expr* base = std::get<IndexExpr>(target->node).base.get();
    while (const auto* inner = std::get_if<IndexExpr>(&base->node)) base = inner->base.get();
    // The name is the source text of that inner expression, spacing included: m.fb[2](...) is
    // named "m.fb". The target is moved last, after the base span has been read.
    Call c{std::string(text_.substr(base->span.start, base->span.end - base->span.start)),
           base->span,
           {},
           std::move(target)};
    arguments(c);
    expect_semicolon();
    return c;
}

// call := name arguments
Call Parser::call() {
    const Token& name = advance();
    // The null target marks a call by plain name; element_call() is where it gets set.
    Call c{std::string(name.text(text_)), name.span, {}, nullptr};
    arguments(c);
    return c;
}

// arguments := '(' [argument { ',' argument }] ')'
void Parser::arguments(Call& c) {
    expect(TokenKind::LParen);
    // Tests for ')' first, because argument() would reject an empty list.
    if (!at(TokenKind::RParen)) {
        do c.args.push_back(argument());
        while (accept(TokenKind::Comma));
    }
    expect(TokenKind::RParen);
}

// argument := name ':=' expression | name '=>' [expression] | expression
Argument Parser::argument() {
    Argument arg;
    std::uint32_t start = peek().span.start;
    // Read before anything is consumed: a name alone may also begin an ordinary expression such as
    // a + 1.
    TokenKind after = peek(1).kind;
    if (at(TokenKind::Identifier) &&
        (after == TokenKind::Assign || after == TokenKind::OutputArrow)) {
        const Token& name = advance();
        // Passes the ':=' or '=>' that `after` has already identified.
        advance();
        arg.name = std::string(name.text(text_));
        arg.name_span = name.span;
        arg.kind = after == TokenKind::Assign ? ArgumentKind::Input : ArgumentKind::Output;
        // An output may be left unconnected, as in fb(IN := a, Q =>), and then has a null value.
        // An input must have an expression.
        bool open_output =
            arg.kind == ArgumentKind::Output && (at(TokenKind::Comma) || at(TokenKind::RParen));
        if (!open_output) arg.value = expression();
    } else {
        arg.value = expression();
    }
    arg.span = since(start);
    return arg;
}

// ------------------------------------------------------------------ entry points

std::expected<SourceFile, ParseError> parse_source(std::string_view text,
                                                   const ParseOptions& options) {
    return parse_with(text, options, [](Parser& parser) { return parser.source_file(); });
}

std::expected<SourceFile, ParseError> parse_source(std::string_view text, BodySink& sink,
                                                   const ParseOptions& options) {
    // The sink has received the body statements by the time this returns, so the units in the
    // result have empty bodies.
    return parse_with(
        text, options, [](Parser& parser) { return parser.source_file(); }, &sink);
}

// Parses the text as a full source file and then checks the count. TYPE blocks are accepted as
// well, but only the unit is returned.
std::expected<Unit, ParseError> parse_unit(std::string_view text, const ParseOptions& options) {
    auto file = parse_source(text, options);
    if (!file) return std::unexpected(std::move(file.error()));
    if (file->units.empty()) {
        // The cast loses nothing, since the parse above succeeded and the lexer refuses text
        // beyond 32-bit offsets.
        auto end = static_cast<std::uint32_t>(text.size());
        return std::unexpected(make_parse_error(
            text, {end, end}, "expected PROGRAM, FUNCTION or FUNCTION_BLOCK, found end of text"));
    }
    if (file->units.size() > 1) {
        const Unit& second = file->units[1];
        // Points at the name of the second unit, which is where the extra text shows best.
        return std::unexpected(make_parse_error(
            text, second.name_span,
            fmt::format("expected one unit in this text, found a second one, '{}'", second.name)));
    }
    return std::move(file->units.front());
}

std::expected<Expr, ParseError> parse_expression(std::string_view text,
                                                 const ParseOptions& options) {
    return parse_with(text, options, [](Parser& parser) {
        ExprPtr expr = parser.expression();
        // Without this, "a b" would succeed as just a.
        parser.expect_end_of_input();
        // Moves the root node out of its pointer, since the result is held by value; its children
        // stay where they are.
        return std::move(*expr);
    });
}

}  // namespace st_syntax
