/*
 * Checks the parser in three ways: the shape of the tree through to_text, the source ranges
 * through slice, and the errors through their displayed text. Statement cases are wrapped in a
 * small PROGRAM by body_text and parsed by parse_ok, while expression cases go straight to
 * parse_expression. Tables of TextCase drive the parameterized suites, and the single tests look
 * into nodes for what the text form leaves out, such as spans, flags and initial values. The last
 * tests bound how deeply a text may nest.
 */
#include "ast_text.hpp"

#include <gtest/gtest.h>
#include <st_syntax/parser.hpp>

#include <string>

namespace st_syntax {
namespace {

using testing::to_text;

// Spans are half-open byte ranges into the very text that was parsed, so the same string must be
// passed here.
std::string_view slice(std::string_view text, Span span) {
    return text.substr(span.start, span.end - span.start);
}

Unit parse_ok(std::string_view text) {
    auto unit = parse_unit(text);
    EXPECT_TRUE(unit) << (unit ? "" : unit.error().display());
    // ASSERT macros need a void function, so a failure is only recorded and an empty Unit
    // returned. Tests that index into the result should assert its sizes first.
    return unit ? std::move(*unit) : Unit{};
}

// Joins the statements with one space, so "a[2] := 7; s.f := 1;" yields two groups in one line.
// Failed parsing gives an empty string on top of the recorded failure.
std::string body_text(std::string_view statements) {
    std::string text = "PROGRAM P\n" + std::string(statements) + "\nEND_PROGRAM";
    Unit unit = parse_ok(text);
    std::string out;
    for (const Stmt& stmt : unit.body) out += (out.empty() ? "" : " ") + to_text(stmt);
    return out;
}

struct TextCase {
    std::string input;
    std::string expected;

    // Prints only the input, which is enough to recognise the failing case in GoogleTest's output.
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.input; }
};

// The leading :: is needed, because plain testing inside this namespace means st_syntax::testing,
// where to_text lives.
class Expressions : public ::testing::TestWithParam<TextCase> {};

TEST_P(Expressions, ParseWithIecPrecedence) {
    auto expr = parse_expression(GetParam().input);
    ASSERT_TRUE(expr) << expr.error().display();
    EXPECT_EQ(to_text(*expr), GetParam().expected);
}

// From loosest to tightest the cases fix OR, XOR, AND, equality, comparison, sum, product, sign,
// power. Hence -2 ** 2 negates the power, while 2 ** -1 still accepts a sign in the exponent.
// Equal levels group to the left, even for **. A unary plus leaves no node. 16#FFFF_FFFF_FFFF_FFFF
// fills all 64 bits and reads back as -1. INT#-5 is one literal, unlike -1, which is a negation
// node.
INSTANTIATE_TEST_SUITE_P(
    Cases, Expressions,
    ::testing::Values(
        TextCase{"a OR b XOR c AND d", "(OR a (XOR b (AND c d)))"},
        TextCase{"a AND b OR c", "(OR (AND a b) c)"}, TextCase{"a & b", "(AND a b)"},
        TextCase{"a = b < c", "(= a (< b c))"}, TextCase{"a <> b >= c", "(<> a (>= b c))"},
        TextCase{"a + b * c", "(+ a (* b c))"}, TextCase{"a - b - c", "(- (- a b) c)"},
        TextCase{"a MOD b * c / d", "(/ (* (MOD a b) c) d)"}, TextCase{"-2 ** 2", "(neg (** 2 2))"},
        TextCase{"2 ** 3 ** 2", "(** (** 2 3) 2)"}, TextCase{"2 ** -1", "(** 2 (neg 1))"},
        TextCase{"NOT a AND b", "(AND (NOT a) b)"}, TextCase{"NOT NOT a", "(NOT (NOT a))"},
        TextCase{"a * -b", "(* a (neg b))"}, TextCase{"+x", "x"},
        TextCase{"(a + b) * c", "(* [(+ a b)] c)"},
        TextCase{"x.y[1, 2].z", "(. (index (. x y) 1 2) z)"}, TextCase{"f()", "(call f)"},
        TextCase{"f(1, IN := a, Q => b, ET =>)", "(call f 1 IN:=a Q=>b ET=>_)"},
        TextCase{"MAX(a, b + 1, LIMIT(0, x, 10))", "(call MAX a (+ b 1) (call LIMIT 0 x 10))"},
        TextCase{"16#FF + 2#1010 + 8#17 + 1_000", "(+ (+ (+ 255 10) 15) 1000)"},
        TextCase{"16#FFFF_FFFF_FFFF_FFFF", "-1"}, TextCase{"3000000000", "3000000000"},
        TextCase{"INT#-5", "-5"}, TextCase{"REAL#5 + LREAL#-2.5", "(+ 5r -2.5r)"},
        TextCase{"1.5E3", "1500r"}, TextCase{"'it$'s'", "'it$'s'"},
        TextCase{"TRUE XOR false", "(XOR TRUE FALSE)"}, TextCase{"T#1h30m", "T#1h30m"},
        TextCase{"D#2024-01-31", "D#2024-01-31"}, TextCase{"%IX0.3", "(addr 0 0 0.3)"},
        TextCase{"%QW4", "(addr 1 2 4)"}, TextCase{"%MX1.9", "(addr 2 0 1.9)"},
        TextCase{"%ID5 + %MB2 + %IL1", "(+ (+ (addr 0 3 5) (addr 2 1 2)) (addr 0 4 1))"},
        TextCase{"%I0.1", "(addr 0 0 0.1)"}));

// Bits can be written .3 or .%X15 and give the same node kind. Parentheses are ambiguous at first
// sight: (x) is a grouped expression, but (y := 1) is a structure initializer. In 2((x := 1, y :=
// -2)) the outer pair belongs to the repeat count and the inner pair to the structure.
INSTANTIATE_TEST_SUITE_P(
    DataForms, Expressions,
    ::testing::Values(TextCase{"x.3 AND s.a[1].%X15", "(AND (bit x 3) (bit (index (. s a) 1) 15))"},
                      TextCase{"[1, 2(0), 3()]", "(init 1x1 2x0 3x_)"},
                      TextCase{"[2((x := 1, y := -2)), (x := [1])]",
                               "(init 2x(init x=1 y=(neg 2)) 1x(init x=(init 1x1)))"},
                      TextCase{"(x) + (y := 1)", "(+ [x] (init y=1))"}));

TEST(Literals, KeepRawTextAndValue) {
    auto expr = parse_expression(R"("wide $"x$" $00E9")");
    ASSERT_TRUE(expr);
    const auto& wide = std::get<StringLiteral>(expr->node);
    EXPECT_TRUE(wide.wide);
    EXPECT_EQ(wide.text, R"("wide $"x$" $00E9")");
    // In a double-quoted string a code takes four hex digits, so $00E9 becomes one character,
    // stored as the two UTF-8 bytes c3 a9.
    EXPECT_EQ(wide.value, "wide \"x\" \xc3\xa9");

    expr = parse_expression("'a$$b$Nc$41$T'");
    ASSERT_TRUE(expr);
    // Single-quoted strings take two hex digits, so $41 is A. $$ stands for a dollar sign, and $N
    // and $T become newline and tab.
    EXPECT_EQ(std::get<StringLiteral>(expr->node).value, "a$b\ncA\t");

    // Dates, times of day and combined forms share the DateLiteral node, so kind is what tells
    // them apart.
    expr = parse_expression("TOD#12:30:00");
    ASSERT_TRUE(expr);
    EXPECT_EQ(std::get<DateLiteral>(expr->node).kind, DateKind::TimeOfDay);
    expr = parse_expression("DT#2024-01-31-12:30:00");
    ASSERT_TRUE(expr);
    EXPECT_EQ(std::get<DateLiteral>(expr->node).kind, DateKind::DateAndTime);

    expr = parse_expression("1_000.5");
    ASSERT_TRUE(expr);
    // The underscore is dropped for the number but kept in the text.
    EXPECT_EQ(std::get<RealLiteral>(expr->node).value, 1000.5);
    EXPECT_EQ(std::get<RealLiteral>(expr->node).text, "1_000.5");
}

class Statements : public ::testing::TestWithParam<TextCase> {};

TEST_P(Statements, Parse) {
    EXPECT_EQ(body_text(GetParam().input), GetParam().expected);
}

// A semicolon directly after END_IF belongs to the IF and adds no empty statement, yet may be left
// out at the end. A lone semicolon is a statement of its own, so THEN ; prints { ; } where an
// empty THEN prints {}. In CASE the parser must see that 2..4, 7: or Running, Done: begins a new
// branch and not another statement. Labels stay expressions, and names such as Idle are not
// resolved.
INSTANTIATE_TEST_SUITE_P(
    Cases, Statements,
    ::testing::Values(
        TextCase{"x := 5;", "(:= x 5)"}, TextCase{"%QX0.1 := TRUE;", "(:= (addr 1 0 0.1) TRUE)"},
        TextCase{"a[2] := 7; s.f := 1;", "(:= (index a 2) 7) (:= (. s f) 1)"},
        TextCase{";;", "; ;"}, TextCase{"IF c THEN x := 1; END_IF;", "(if c { (:= x 1) })"},
        TextCase{"IF c THEN x := 1; END_IF", "(if c { (:= x 1) })"},
        TextCase{"IF a THEN x := 1; ELSIF b THEN x := 2; ELSIF c THEN ; ELSE x := 3; END_IF;",
                 "(if a { (:= x 1) } elsif b { (:= x 2) } elsif c { ; } else { (:= x 3) })"},
        TextCase{"IF a THEN ELSE END_IF;", "(if a {} else {})"},
        TextCase{"CASE k OF 1: x := 1; 2..4, 7: x := 2; y := 3; ELSE x := 0; END_CASE;",
                 "(case k [1] { (:= x 1) } [2..4,7] { (:= x 2) (:= y 3) } else { (:= x 0) })"},
        TextCase{"CASE state OF Idle: state := Running; Running, Done: ; END_CASE;",
                 "(case state [Idle] { (:= state Running) } [Running,Done] { ; })"},
        TextCase{
            "CASE c OF Color.Red: x := 1; -1: x := 2; lo..hi: x := 3; END_CASE;",
            "(case c [(. Color Red)] { (:= x 1) } [(neg 1)] { (:= x 2) } [lo..hi] { (:= x 3) })"},
        TextCase{"CASE k OF 1: END_CASE;", "(case k [1] {})"},
        TextCase{"FOR i := 1 TO 10 BY 2 DO s := s + i; END_FOR;",
                 "(for i 1 10 2 { (:= s (+ s i)) })"},
        TextCase{"FOR i := 3 TO 1 BY -1 DO EXIT; CONTINUE; END_FOR",
                 "(for i 3 1 (neg 1) { EXIT CONTINUE })"},
        TextCase{"WHILE n < 3 DO n := n + 1; END_WHILE;", "(while (< n 3) { (:= n (+ n 1)) })"},
        TextCase{"REPEAT n := n + 1; UNTIL n >= 3 END_REPEAT;",
                 "(repeat { (:= n (+ n 1)) } (>= n 3))"},
        TextCase{"RETURN; RETURN x + 1;", "RETURN (RETURN (+ x 1))"},
        TextCase{"t(IN := start, PT := T#5s); Sub(1, 2); f();",
                 "(call t IN:=start PT:=T#5s) (call Sub 1 2) (call f)"},
        TextCase{"tmr(IN := x, Q => done, ET => );", "(call tmr IN:=x Q=>done ET=>_)"}));

// Slicing the source with each span shows at once whether a range is a byte too long or too short.
// Statement spans take in the closing semicolon, while expression spans stop before it.
TEST(Spans, CoverStatementsAndExpressionsExactly) {
    const std::string text =
        "PROGRAM P\n"
        "VAR\n"
        "    x, y : INT := 1;\n"
        "END_VAR\n"
        "    IF x > 1 THEN\n"
        "        x := 0;\n"
        "    END_IF;\n"
        "    y := f(a := x) + 1;\n"
        "END_PROGRAM";
    Unit unit = parse_ok(text);
    EXPECT_EQ(slice(text, unit.span), text);
    EXPECT_EQ(slice(text, unit.name_span), "P");
    ASSERT_EQ(unit.var_blocks.size(), 1u);
    // A block's span runs from its first keyword to END_VAR and leaves out the line break that
    // follows.
    EXPECT_EQ(slice(text, unit.var_blocks[0].span), "VAR\n    x, y : INT := 1;\nEND_VAR");
    const auto& decls = unit.var_blocks[0].decls;
    ASSERT_EQ(decls.size(), 2u);
    EXPECT_EQ(slice(text, decls[1].name_span), "y");
    // Both names of "x, y : INT" carry the span of the entire declaration, so name_span is needed
    // to point at one of them.
    EXPECT_EQ(slice(text, decls[1].span), "x, y : INT := 1;");
    EXPECT_EQ(slice(text, decls[0].type->span), "INT");
    // The type and initial value are written once for the whole list, so both declarations have to
    // compare equal in them.
    EXPECT_EQ(decls[0].type, decls[1].type);
    EXPECT_EQ(decls[0].initial, decls[1].initial);

    ASSERT_EQ(unit.body.size(), 2u);
    // The ';' after END_IF belongs to the IF statement.
    EXPECT_EQ(slice(text, unit.body[0].span), "IF x > 1 THEN\n        x := 0;\n    END_IF;");
    const auto& if_stmt = std::get<IfStmt>(unit.body[0].node);
    EXPECT_EQ(slice(text, if_stmt.condition->span), "x > 1");
    EXPECT_EQ(slice(text, if_stmt.then_body[0].span), "x := 0;");

    EXPECT_EQ(slice(text, unit.body[1].span), "y := f(a := x) + 1;");
    const auto& assign = std::get<AssignStmt>(unit.body[1].node);
    EXPECT_EQ(slice(text, assign.target->span), "y");
    EXPECT_EQ(slice(text, assign.value->span), "f(a := x) + 1");
    const auto& sum = std::get<BinaryExpr>(assign.value->node);
    // The left operand's span includes the call's closing parenthesis but not the space before the
    // plus sign.
    EXPECT_EQ(slice(text, sum.lhs->span), "f(a := x)");
    const auto& call = std::get<Call>(sum.lhs->node);
    EXPECT_EQ(slice(text, call.name_span), "f");
    EXPECT_EQ(slice(text, call.args[0].span), "a := x");
    // A named argument has three ranges: the whole a := x, the name a and the value x.
    EXPECT_EQ(slice(text, call.args[0].name_span), "a");
    EXPECT_EQ(slice(text, call.args[0].value->span), "x");
}

TEST(Spans, OfNestedExpressionsAndBranches) {
    const std::string text =
        "PROGRAM P\n"
        "  CASE k OF\n"
        "    1, 2..3: a[i + 1].b := -(c);\n"
        "  END_CASE\n"
        "  FOR i := 0 TO 9 DO END_FOR;\n"
        "END_PROGRAM";
    Unit unit = parse_ok(text);
    ASSERT_EQ(unit.body.size(), 2u);
    // With no semicolon after END_CASE the span ends at the keyword and does not reach into the
    // FOR on the next line.
    EXPECT_EQ(slice(text, unit.body[0].span),
              "CASE k OF\n    1, 2..3: a[i + 1].b := -(c);\n  END_CASE");
    const auto& branch = std::get<CaseStmt>(unit.body[0].node).branches[0];
    // A branch reaches from its first label to the end of its last statement, semicolon included.
    EXPECT_EQ(slice(text, branch.span), "1, 2..3: a[i + 1].b := -(c);");
    EXPECT_EQ(slice(text, branch.labels[1].span), "2..3");
    const auto& assign = std::get<AssignStmt>(branch.body[0].node);
    EXPECT_EQ(slice(text, assign.target->span), "a[i + 1].b");
    const auto& member = std::get<MemberExpr>(assign.target->node);
    // Postfix forms grow outwards from the left, so the base of .b is the whole a[i + 1] and its
    // span starts at the same byte as the target's.
    EXPECT_EQ(slice(text, member.base->span), "a[i + 1]");
    EXPECT_EQ(slice(text, member.member_span), "b");
    // A parenthesized operand keeps its brackets in the range, and the sign in front extends it to
    // the left.
    EXPECT_EQ(slice(text, assign.value->span), "-(c)");
    const auto& for_stmt = std::get<ForStmt>(unit.body[1].node);
    EXPECT_EQ(slice(text, for_stmt.variable_span), "i");
    EXPECT_EQ(slice(text, unit.body[1].span), "FOR i := 0 TO 9 DO END_FOR;");
}

// One unit holds a block of each kind and, in its last block, a variable of each type form. The
// checks address blocks and variables by position, so a line added in the middle of the text
// shifts the indices below.
TEST(Units, DeclarationsOfEveryKind) {
    const std::string text =
        "FUNCTION_BLOCK Motor\n"
        "VAR_INPUT start, stop : BOOL; END_VAR\n"
        "VAR_OUTPUT running : BOOL := FALSE; END_VAR\n"
        "VAR_IN_OUT speed : REAL; END_VAR\n"
        "VAR CONSTANT limit : INT := 100; END_VAR\n"
        "VAR RETAIN hours : DINT; END_VAR\n"
        "VAR PERSISTENT CONSTANT p : INT := 1; END_VAR\n"
        "VAR_TEMP t : TIME; END_VAR\n"
        "VAR_GLOBAL g : WORD; END_VAR\n"
        "VAR_EXTERNAL e : DWORD; END_VAR\n"
        "VAR\n"
        "    name : STRING[20] := 'pump';\n"
        "    wide : WSTRING;\n"
        "    short : STRING(8);\n"
        "    grid : ARRAY[1..3, 0..1] OF INT;\n"
        "    list : ARRAY [0..N] OF ARRAY[1..2] OF MyType;\n"
        "    level : INT (0..100) := 5;\n"
        "    mode : (Off, Slow := 2, Fast);\n"
        "    button AT %IX0.1 : BOOL;\n"
        "    delay : TON;\n"
        "END_VAR\n"
        "END_FUNCTION_BLOCK";
    Unit unit = parse_ok(text);
    EXPECT_EQ(unit.kind, UnitKind::FunctionBlock);
    EXPECT_EQ(unit.name, "Motor");
    // The loop and the direct indexing below rely on there being exactly ten blocks, so a
    // different count must stop the test here.
    ASSERT_EQ(unit.var_blocks.size(), 10u);
    // Plain VAR blocks are Local whatever qualifiers they carry, which is why Local appears at
    // positions 3, 4, 5 and 9. The qualifiers are checked as flags below.
    const VarKind kinds[] = {VarKind::Input,    VarKind::Output, VarKind::InOut, VarKind::Local,
                             VarKind::Local,    VarKind::Local,  VarKind::Temp,  VarKind::Global,
                             VarKind::External, VarKind::Local};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(unit.var_blocks[i].kind, kinds[i]) << i;
    EXPECT_EQ(unit.var_blocks[0].decls.size(), 2u);
    EXPECT_TRUE(unit.var_blocks[3].constant);
    EXPECT_FALSE(unit.var_blocks[3].retain);
    EXPECT_TRUE(unit.var_blocks[4].retain);
    // PERSISTENT sets the same flag as RETAIN, and qualifiers can be combined in one block.
    EXPECT_TRUE(unit.var_blocks[5].retain && unit.var_blocks[5].constant);

    const auto& locals = unit.var_blocks[9].decls;
    std::vector<std::string> types;
    for (const VarDecl& d : locals) types.push_back(d.name + ":" + to_text(*d.type));
    // Bounds and lengths remain expressions, so [0..N] keeps the name N. The address of button is
    // not part of its type, which is a plain BOOL.
    EXPECT_EQ(types,
              (std::vector<std::string>{
                  "name:STRING[20]", "wide:WSTRING", "short:STRING[8]",
                  "grid:ARRAY[1..3,0..1] OF INT", "list:ARRAY[0..N] OF ARRAY[1..2] OF MyType",
                  "level:INT(0..100)", "mode:(Off,Slow:=2,Fast)", "button:BOOL", "delay:TON"}));
    EXPECT_EQ(to_text(*locals[0].initial), "'pump'");
    // The AT address is optional and is dereferenced next, so its presence is asserted first.
    ASSERT_TRUE(locals[7].location);
    EXPECT_EQ(locals[7].location->digits, "0.1");
    EXPECT_EQ(locals[7].location->area, IoArea::Input);
    EXPECT_FALSE(locals[8].initial);
}

TEST(Units, FunctionWithResultType) {
    Unit unit =
        parse_ok("FUNCTION Add3 : INT\nVAR_INPUT a : INT; END_VAR\nAdd3 := a + 3;\nEND_FUNCTION");
    EXPECT_EQ(unit.kind, UnitKind::Function);
    // The type after the colon exists for functions and is checked before it is dereferenced. The
    // assignment to the function's own name is an ordinary body statement.
    ASSERT_TRUE(unit.return_type);
    EXPECT_EQ(to_text(*unit.return_type), "INT");
    EXPECT_EQ(unit.body.size(), 1u);
}

TEST(Source, HoldsTypeBlocksAndSeveralUnits) {
    const std::string text =
        "TYPE\n"
        "    Point : STRUCT x : REAL; y : REAL := 1.0; END_STRUCT;\n"
        "    Color : (Red, Green := 5, Blue);\n"
        "    Small : INT (0..9) := 3;\n"
        "    Line : STRUCT a, b : Point; END_STRUCT\n"
        "END_TYPE\n"
        "PROGRAM Main VAR p : Point; END_VAR Helper(); END_PROGRAM\n"
        "FUNCTION Helper : BOOL Helper := TRUE; END_FUNCTION\n"
        "TYPE Mode : (Auto, Manual); END_TYPE";
    auto file = parse_source(text);
    ASSERT_TRUE(file) << file.error().display();
    // Declarations from both TYPE blocks land in one list in source order: four from the first and
    // Mode from the second.
    ASSERT_EQ(file->types.size(), 5u);
    std::vector<std::string> types;
    for (const TypeDecl& t : file->types) types.push_back(t.name + ":" + to_text(*t.type));
    // The field list a, b : Point is split into two fields. The initial value of y does not show,
    // since the text form omits it.
    EXPECT_EQ(types, (std::vector<std::string>{"Point:STRUCT x:REAL y:REAL END_STRUCT",
                                               "Color:(Red,Green:=5,Blue)", "Small:INT(0..9)",
                                               "Line:STRUCT a:Point b:Point END_STRUCT",
                                               "Mode:(Auto,Manual)"}));
    EXPECT_EQ(to_text(*file->types[2].initial), "3");
    EXPECT_EQ(slice(text, file->types[1].span), "Color : (Red, Green := 5, Blue);");
    // Main calls Helper before its declaration, and the units still come out in the order of the
    // text.
    ASSERT_EQ(file->units.size(), 2u);
    EXPECT_EQ(file->units[0].name, "Main");
    EXPECT_EQ(file->units[1].name, "Helper");

    // A single unit surrounded by TYPE blocks is still one unit.
    auto unit = parse_unit(text.substr(0, text.find("FUNCTION")));
    // The cut falls at the first FUNCTION in the text, so what was parsed is the leading TYPE
    // block and PROGRAM Main.
    ASSERT_TRUE(unit) << unit.error().display();
    EXPECT_EQ(unit->name, "Main");
}

class Errors : public ::testing::TestWithParam<TextCase> {};

TEST_P(Errors, NameTheirRealPosition) {
    auto unit = parse_unit(GetParam().input);
    // The error may only be read when there is no unit, so a text that parses by mistake has to
    // end the test here.
    ASSERT_FALSE(unit) << GetParam().input;
    EXPECT_EQ(unit.error().display(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Errors,
    ::testing::Values(
        TextCase{"PROGRAM P\n  IF x THEN\n    y := 1;\nEND_PROGRAM",
                 "line 4, col 1: expected END_IF, found 'END_PROGRAM'"},
        TextCase{"PROGRAM P\n  WHILE x DO\n    y := 1;\n  END_IF;\nEND_PROGRAM",
                 "line 4, col 3: expected END_WHILE, found 'END_IF'"},
        TextCase{"PROGRAM P\n  x := 1\n  y := 2;\nEND_PROGRAM",
                 "line 2, col 9: expected ';', found 'y'"},
        TextCase{"PROGRAM P\n  x = 1;\nEND_PROGRAM", "line 2, col 5: expected ':=', found '='"},
        TextCase{"PROGRAM P\n  x := ;\nEND_PROGRAM",
                 "line 2, col 8: expected an expression, found ';'"},
        TextCase{"PROGRAM P\n s := '\xc3\xa9'; x := ;\nEND_PROGRAM",
                 "line 2, col 17: expected an expression, found ';'"},
        TextCase{"PROGRAM P\n  x := (1 + 2;\nEND_PROGRAM",
                 "line 2, col 14: expected ')', found ';'"},
        TextCase{"PROGRAM P\n  FOR i = 1 TO 2 DO END_FOR;\nEND_PROGRAM",
                 "line 2, col 9: expected ':=', found '='"},
        TextCase{"PROGRAM P\n  CASE k OF 1 x := 1; END_CASE;\nEND_PROGRAM",
                 "line 2, col 15: expected ':', found 'x'"},
        TextCase{"PROGRAM P\nVAR\n  x INT;\nEND_VAR\nEND_PROGRAM",
                 "line 3, col 5: expected ':', found 'INT'"},
        TextCase{"PROGRAM P\nVAR\n  x : ;\nEND_VAR\nEND_PROGRAM",
                 "line 3, col 7: expected a type, found ';'"},
        TextCase{"PROGRAM P\n  x := 99999999999999999999;\nEND_PROGRAM",
                 "line 2, col 8: integer literal '99999999999999999999' out of range"},
        TextCase{"PROGRAM P\n s := 'a$q';\nEND_PROGRAM",
                 "line 2, col 9: invalid escape in string: '$' must be followed by $, ', \", L, N, "
                 "P, R, T or 2 hex digits"},
        TextCase{"PROGRAM P\n  x := 1;\n",
                 "line 3, col 1: expected END_PROGRAM, found end of text"},
        TextCase{"",
                 "line 1, col 1: expected PROGRAM, FUNCTION or FUNCTION_BLOCK, found end of text"},
        TextCase{"  (* only a comment *)\n",
                 "line 2, col 1: expected PROGRAM, FUNCTION or FUNCTION_BLOCK, found end of text"},
        TextCase{"x := 1;",
                 "line 1, col 1: expected PROGRAM, FUNCTION, FUNCTION_BLOCK or TYPE, found 'x'"},
        TextCase{"PROGRAM A\nEND_PROGRAM\nPROGRAM B\nEND_PROGRAM",
                 "line 3, col 9: expected one unit in this text, found a second one, 'B'"},
        TextCase{"PROGRAM P\n  x := 1;\nEND_PROGRAM\n  x := 2;",
                 "line 4, col 3: expected PROGRAM, FUNCTION, FUNCTION_BLOCK or TYPE, found 'x'"},
        TextCase{"PROGRAM P\n  x := (* open\nEND_PROGRAM", "line 2, col 8: unterminated comment"},
        // A malformed token anywhere comes before a syntax error earlier in the text.
        TextCase{"PROGRAM P\n  x := ;\n  s := 'open\nEND_PROGRAM",
                 "line 3, col 8: unterminated string"}));

std::string repeat(std::string_view chunk, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += chunk;
    return out;
}

// Covers brackets and prefix operators, which nest in the text, and also chains such as 1 + 1 + 1,
// .b.b or [1][1], which look flat but build a tree that deepens to the left by one level per link.
// Without a limit on those as well, any recursive walk over the tree, such as to_text, could
// exhaust the stack.
TEST(Nesting, TooDeepIsAClearErrorNotACrash) {
    const std::string too_deep[] = {
        "x := " + repeat("(", 5000) + "1" + repeat(")", 5000) + ";",
        "x := " + repeat("NOT ", 5000) + "a;",
        "x := " + repeat("-", 5000) + "a;",
        "x := 1" + repeat(" + 1", 5000) + ";",
        "x := a" + repeat(".b", 5000) + ";",
        "x := a" + repeat("[1]", 5000) + ";",
        "x := 2" + repeat(" ** 2", 5000) + ";",
        repeat("IF c THEN ", 5000) + repeat("END_IF; ", 5000),
        repeat("WHILE c DO ", 5000) + repeat("END_WHILE; ", 5000),
    };
    for (const std::string& statements : too_deep) {
        auto unit = parse_unit("PROGRAM P\n" + statements + "\nEND_PROGRAM");
        // Shows only the first 40 characters, since the generated texts run to thousands.
        ASSERT_FALSE(unit) << statements.substr(0, 40);
        EXPECT_NE(unit.error().message.find("nesting too deep"), std::string::npos)
            << unit.error().display();
        EXPECT_EQ(unit.error().line, 2u);
    }
    // Array element types nest through a path of their own in the declarations, so they need a
    // separate check of the limit.
    auto deep_type = parse_unit("PROGRAM P VAR a : " + repeat("ARRAY[1..2] OF ", 5000) +
                                "INT; END_VAR END_PROGRAM");
    ASSERT_FALSE(deep_type);
    EXPECT_NE(deep_type.error().message.find("nesting too deep"), std::string::npos);
}

// The 40 brackets, 30 IFs and 60 additions stand in consecutive statements, so their depths do not
// add up. This guards against a limit so low that it rejects plausible programs.
TEST(Nesting, ReasonableDepthParses) {
    std::string statements = "x := " + repeat("(", 40) + "1" + repeat(")", 40) + ";" +
                             repeat("IF c THEN ", 30) + repeat("END_IF; ", 30) + "x := 1" +
                             repeat(" + 1", 60) + ";";
    auto unit = parse_unit("PROGRAM P\n" + statements + "\nEND_PROGRAM");
    EXPECT_TRUE(unit) << unit.error().display();
}

TEST(Nesting, LimitIsAnOption) {
    ParseOptions tight{.max_nesting = 4};
    EXPECT_TRUE(parse_expression("((1))", tight));
    // Four brackets use up the four levels, and the 1 inside them at col 5 would be the fifth, so
    // that is where the error points. With two brackets the number sits on the third level and
    // passes.
    auto deep = parse_expression("((((1))))", tight);
    ASSERT_FALSE(deep);
    EXPECT_EQ(
        deep.error().display(),
        "line 1, col 5: nesting too deep: more than 4 levels of expressions, statements or types");
}

}  // namespace
}  // namespace st_syntax
