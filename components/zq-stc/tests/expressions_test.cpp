// Expressions compile to stack code that leaves one value; what cannot be compiled is an error
// with Dint 0 standing in for the value.

#include "test_support.hpp"

#include <bit>

namespace zq_stc::testing {
namespace {

// Slots: a 0, b 1, c 2, t.Q 3, t.ET 4, r.Q 5, k.Q 6, k.CV 7, s 8, arr 9, v 10.
std::string program_with(const std::string& expression) {
    // The order of the declarations sets the slot numbers used by every case below, so a variable
    // added before v shifts them all. The variable v comes last, which puts the store at slot 10
    // and a hidden slot, where a conversion needs one, at 11. Because v is a DINT, a text cannot
    // be the whole expression, and the cases for texts wrap them in LEN to get a number.
    return "TYPE\n"
           "    Point : STRUCT x : INT; y : INT; END_STRUCT;\n"
           "    Color : (Red, Green, Blue);\n"
           "END_TYPE\n"
           "PROGRAM P\n"
           "VAR\n"
           "    a : DINT; b : DINT; c : DINT;\n"
           "    t : TON; r : R_TRIG; k : CTU;\n"
           "    s : Point;\n"
           "    arr : ARRAY[0..3] OF INT;\n"
           "    v : DINT;\n"
           "END_VAR\n"
           "    v := " +
           expression +
           ";\n"
           "END_PROGRAM\n";
}

// One expression with either its code or its error. When an error is given the code is not looked
// at, so such cases leave it empty.
struct ExprCase {
    std::string expression;
    std::vector<Instruction> code;  // the expression's code, before the store into v
    std::string error;              // the one error expected instead, if any

    // Shows the expression, as shaped by case_name, in place of the raw structure when a case is
    // reported.
    friend void PrintTo(const ExprCase& c, std::ostream* os) { *os << case_name(c.expression); }
};

// There is no shared state here: each case compiles a whole program of its own, so string and slot
// numbers begin afresh every time.
class Expressions : public ::testing::TestWithParam<ExprCase> {};

TEST_P(Expressions, CompileToStackCode) {
    const ExprCase& c = GetParam();
    std::string text = program_with(c.expression);
    // The full list is compared, so an expression that cannot be compiled must give one message
    // and no others that follow from it. No module comes out of it, hence the early return.
    if (!c.error.empty()) {
        EXPECT_EQ(generate_errors(text), std::vector<std::string>{c.error});
        return;
    }
    auto module = generate_ok(text);
    // Two instructions always follow the expression, so fewer than two would put end() - 2 before
    // the beginning of the vector.
    ASSERT_GE(module.instructions.size(), 2u);
    // Cuts off the store into v and the Halt that ends the program. What remains is the code of
    // the expression alone, which the cases list in full and in order.
    std::vector<Instruction> code(module.instructions.begin(), module.instructions.end() - 2);
    EXPECT_EQ(code, c.code);
    // The store directly after the expression shows that its value is left on top of the stack,
    // and slot 10 confirms the numbering that the cases depend on.
    EXPECT_EQ(module.instructions.end()[-2], op(Opcode::StoreVar, 10));
}

// An instruction's operand is an integer, so PushReal carries the bit pattern of the float and not
// its rounded value. The comparison is thus exact. std::bit_cast compiles only if both types have
// the same size.
std::int32_t real_bits(float value) {
    return std::bit_cast<std::int32_t>(value);
}

// Integers keep their low 32 bits, so 3000000000 turns into -1294967296. Times are in
// milliseconds: 1h30m is 5400 s, or 5400000. An I/O address is packed into a single operand whose
// low part is the position. For a bit that is byte * 8 + bit, so %MX1.9 gives 1 * 8 + 9 = 17, or
// 16#11, and a bit number above 7 simply runs on into the next byte. For %QW4 the low part is the
// written 4.
INSTANTIATE_TEST_SUITE_P(
    Literals, Expressions,
    ::testing::Values(
        ExprCase{"42", {op(Opcode::PushDint, 42)}, {}},
        ExprCase{"3000000000", {op(Opcode::PushDint, -1294967296)}, {}},
        ExprCase{"1.5", {op(Opcode::PushReal, real_bits(1.5f))}, {}},
        ExprCase{"TRUE", {op(Opcode::PushBool, 1)}, {}},
        ExprCase{"FALSE", {op(Opcode::PushBool, 0)}, {}},
        ExprCase{"T#1h30m", {op(Opcode::PushTime, 5400000)}, {}},
        ExprCase{"t#10s", {op(Opcode::PushTime, 10000)}, {}},
        ExprCase{"LEN('abc')", {op(Opcode::PushString, 0), op(Opcode::StrLen, 1)}, {}},
        ExprCase{"'abc'", {}, "Cannot assign STRING to DINT 'v'"},
        ExprCase{"%IX0.3", {op(Opcode::LoadIo, 0x11000003)}, {}},
        ExprCase{"%QW4", {op(Opcode::LoadIo, 0x23000004)}, {}},
        ExprCase{"%MX1.9", {op(Opcode::LoadIo, 0x31000011)}, {}},
        ExprCase{"D#2024-01-31", {}, "The type DATE is not supported: D#2024-01-31"},
        ExprCase{"TOD#12:30:00", {}, "The type TIME_OF_DAY is not supported: TOD#12:30:00"}));

// Operands are pushed from left to right and the operator follows them, which matters for Sub,
// Div, Modulo and Pow, where the order of the operands changes the result. Brackets leave no
// instruction of their own. In the long case AND and XOR both bind tighter than OR, so the Or
// comes last. The names of variables are case-sensitive: A is unknown although a exists.
INSTANTIATE_TEST_SUITE_P(
    Operators, Expressions,
    ::testing::Values(
        ExprCase{"a + b * c",
                 {op(Opcode::LoadVar, 0), op(Opcode::LoadVar, 1), op(Opcode::LoadVar, 2),
                  op(Opcode::Mul), op(Opcode::Add)},
                 {}},
        ExprCase{"(a - b) / c",
                 {op(Opcode::LoadVar, 0), op(Opcode::LoadVar, 1), op(Opcode::Sub),
                  op(Opcode::LoadVar, 2), op(Opcode::Div)},
                 {}},
        ExprCase{
            "a MOD b", {op(Opcode::LoadVar, 0), op(Opcode::LoadVar, 1), op(Opcode::Modulo)}, {}},
        ExprCase{"a ** 2", {op(Opcode::LoadVar, 0), op(Opcode::PushDint, 2), op(Opcode::Pow)}, {}},
        ExprCase{"a <> b", {op(Opcode::LoadVar, 0), op(Opcode::LoadVar, 1), op(Opcode::Ne)}, {}},
        ExprCase{"a >= b AND b < c OR a XOR c",
                 {op(Opcode::LoadVar, 0), op(Opcode::LoadVar, 1), op(Opcode::Ge),
                  op(Opcode::LoadVar, 1), op(Opcode::LoadVar, 2), op(Opcode::Lt), op(Opcode::And),
                  op(Opcode::LoadVar, 0), op(Opcode::LoadVar, 2), op(Opcode::Xor), op(Opcode::Or)},
                 {}},
        ExprCase{"-a", {op(Opcode::LoadVar, 0), op(Opcode::Neg)}, {}},
        ExprCase{"NOT a", {op(Opcode::LoadVar, 0), op(Opcode::Not)}, {}},
        ExprCase{"nothing", {}, "Unknown variable 'nothing'"},
        ExprCase{"A", {}, "Unknown variable 'A'"}));

// The operand of these instructions is the number of arguments they take from the stack. Function
// names ignore case, as sqrt shows, and REAL2INT is a second spelling that gives the same
// instruction as REAL_TO_INT would. SEL needs its three values in the order G, IN0, IN1, and named
// arguments are pushed without their names. A name that is no known function is an error and not a
// call.
INSTANTIATE_TEST_SUITE_P(
    Calls, Expressions,
    ::testing::Values(
        // The instruction takes two values; a further argument meets the result so far.
        ExprCase{"MAX(a, b, c)",
                 {op(Opcode::LoadVar, 0), op(Opcode::LoadVar, 1), op(Opcode::Max, 2),
                  op(Opcode::LoadVar, 2), op(Opcode::Max, 2)},
                 {}},
        ExprCase{
            "MIN(a, b)", {op(Opcode::LoadVar, 0), op(Opcode::LoadVar, 1), op(Opcode::Min, 2)}, {}},
        ExprCase{"sqrt(a)", {op(Opcode::LoadVar, 0), op(Opcode::Sqrt, 1)}, {}},
        ExprCase{"INT_TO_REAL(a)", {op(Opcode::LoadVar, 0), op(Opcode::IntToReal, 1)}, {}},
        ExprCase{"REAL2INT(a)", {op(Opcode::LoadVar, 0), op(Opcode::RealToInt, 1)}, {}},
        ExprCase{"SEL(G := a, IN0 := b, IN1 := c)",
                 {op(Opcode::LoadVar, 0), op(Opcode::LoadVar, 1), op(Opcode::LoadVar, 2),
                  op(Opcode::Sel, 3)},
                 {}},
        ExprCase{"MyFunc(a)", {}, "Unknown function 'MyFunc'"}));

// The conversions the table derives: a conversion to another integer kind passes through a
// hidden slot of that kind (slot 11, after v), REAL sources are rounded first, texts use the
// text instructions, and DWORD with REAL carry the bits over.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Expressions,
    ::testing::Values(
        ExprCase{"DINT_TO_REAL(a)",
                 {op(Opcode::LoadVar, 0), op(Opcode::StoreVar, 11), op(Opcode::LoadVar, 11)},
                 {}},
        ExprCase{"REAL_TO_DINT(a)", {op(Opcode::LoadVar, 0), op(Opcode::RealToInt, 1)}, {}},
        ExprCase{"REAL_TO_UINT(a)",
                 {op(Opcode::LoadVar, 0), op(Opcode::RealToInt, 1), op(Opcode::StoreVar, 11),
                  op(Opcode::LoadVar, 11)},
                 {}},
        ExprCase{"TRUNC_INT(a)",
                 {op(Opcode::LoadVar, 0), op(Opcode::Trunc, 1), op(Opcode::StoreVar, 11),
                  op(Opcode::LoadVar, 11)},
                 {}},
        ExprCase{"INT_TO_SINT(a)",
                 {op(Opcode::LoadVar, 0), op(Opcode::StoreVar, 11), op(Opcode::LoadVar, 11),
                  op(Opcode::PushDint, 0x80), op(Opcode::Xor), op(Opcode::PushDint, 0x80),
                  op(Opcode::Sub)},
                 {}},
        ExprCase{"TO_DINT(a)", {op(Opcode::LoadVar, 0)}, {}},
        ExprCase{"LEN(BOOL_TO_STRING(a))",
                 {op(Opcode::LoadVar, 0), op(Opcode::PushString, 0), op(Opcode::PushString, 1),
                  op(Opcode::Sel, 3), op(Opcode::StrLen, 1)},
                 {}},
        ExprCase{
            "STRING_TO_DINT('12')", {op(Opcode::PushString, 0), op(Opcode::StringToInt, 1)}, {}},
        ExprCase{"LREAL_TO_LWORD(a)", {op(Opcode::LoadVar, 0), op(Opcode::RealToDword, 1)}, {}},
        ExprCase{"DATE_TO_DINT(a)", {}, "The type DATE is not supported: DATE_TO_DINT"},
        ExprCase{"REAL_TO_DINT(a, b)", {}, "'REAL_TO_DINT' takes one argument"},
        ExprCase{"LEN(TIME_TO_STRING(a))",
                 {},
                 "'TIME_TO_STRING' is not supported: TIME has no text form here"},
        ExprCase{"INT_TO_BCD(a)", {}, "Unknown function 'INT_TO_BCD'"}));

// Outputs of function blocks have slots of their own, so t.Q is a single load. A field of a
// structure takes two steps: the load of the whole structure, then the field by its position
// counted from 0, so y is 1. PushEnum 0 for Green, the second value of its type, shows that the
// operand is not the position within the enumeration. The type name may be written in any case,
// but the bare value must match exactly, so green is taken for a variable and not found.
INSTANTIATE_TEST_SUITE_P(
    Members, Expressions,
    ::testing::Values(ExprCase{"t.Q", {op(Opcode::LoadVar, 3)}, {}},
                      ExprCase{"t.ET", {op(Opcode::LoadVar, 4)}, {}},
                      ExprCase{"t.IN", {op(Opcode::LoadVar, 3)}, {}},
                      ExprCase{"r.Q", {op(Opcode::LoadVar, 5)}, {}},
                      ExprCase{"r.CLK", {op(Opcode::PushDint, 0)}, {}},
                      ExprCase{"k.CV", {op(Opcode::LoadVar, 7)}, {}},
                      ExprCase{"k.Q", {op(Opcode::LoadVar, 6)}, {}},
                      ExprCase{"Color.Purple", {op(Opcode::PushEnum, 0)}, {}},
                      ExprCase{"Green", {op(Opcode::PushEnum, 0)}, {}},
                      ExprCase{"green", {}, "Unknown variable 'green'"},
                      ExprCase{"color.Green", {op(Opcode::PushEnum, 0)}, {}},
                      ExprCase{"s.y", {op(Opcode::LoadVar, 8), op(Opcode::LoadStructField, 1)}, {}},
                      ExprCase{"s.z", {}, "Unknown field 'z' on variable 's'"},
                      ExprCase{"s.inner.x", {}, "Invalid member access target"},
                      ExprCase{"arr[1].x", {}, "Unknown field 'x' on variable 'arr[1]'"},
                      ExprCase{"ghost.x", {}, "Unknown variable 'ghost'"}));

// The array goes onto the stack first and the index after it, the order LoadArrayIndex expects.
// The bounds of arr begin at 0, so nothing is subtracted from the index. The number of indices is
// checked while compiling, whereas a literal index such as 2 is pushed and used exactly like a
// variable one.
INSTANTIATE_TEST_SUITE_P(
    Elements, Expressions,
    ::testing::Values(
        ExprCase{"arr[2]",
                 {op(Opcode::LoadVar, 9), op(Opcode::PushDint, 2), op(Opcode::LoadArrayIndex, 0)},
                 {}},
        ExprCase{"arr[a]",
                 {op(Opcode::LoadVar, 9), op(Opcode::LoadVar, 0), op(Opcode::LoadArrayIndex, 0)},
                 {}},
        ExprCase{"arr[1, 2]", {}, "Wrong number of indices: the array has 1 dimension"}));

// Integer literals added to an integer index meet the lower bound in one constant (here 0).
INSTANTIATE_TEST_SUITE_P(
    FoldedOffsets, Expressions,
    ::testing::Values(
        ExprCase{"arr[a + 1]",
                 {op(Opcode::LoadVar, 9), op(Opcode::LoadVar, 0), op(Opcode::PushDint, -1),
                  op(Opcode::Sub), op(Opcode::LoadArrayIndex, 0)},
                 {}},
        ExprCase{"arr[(2 + a) - 2]",
                 {op(Opcode::LoadVar, 9), op(Opcode::LoadVar, 0), op(Opcode::LoadArrayIndex, 0)},
                 {}},
        ExprCase{"arr[s.x - -3]",
                 {op(Opcode::LoadVar, 9), op(Opcode::LoadVar, 8), op(Opcode::LoadStructField, 0),
                  op(Opcode::PushDint, -3), op(Opcode::Sub), op(Opcode::LoadArrayIndex, 0)},
                 {}},
        ExprCase{"arr[a * 2 + 1]",
                 {op(Opcode::LoadVar, 9), op(Opcode::LoadVar, 0), op(Opcode::PushDint, 2),
                  op(Opcode::Mul), op(Opcode::PushDint, -1), op(Opcode::Sub),
                  op(Opcode::LoadArrayIndex, 0)},
                 {}},
        // Not integer literals on an integer: kept as written.
        ExprCase{"arr[a + b]",
                 {op(Opcode::LoadVar, 9), op(Opcode::LoadVar, 0), op(Opcode::LoadVar, 1),
                  op(Opcode::Add), op(Opcode::LoadArrayIndex, 0)},
                 {}},
        ExprCase{"arr[1.5 + 1]",
                 {op(Opcode::LoadVar, 9), op(Opcode::PushReal, std::bit_cast<std::int32_t>(1.5f)),
                  op(Opcode::PushDint, 1), op(Opcode::Add), op(Opcode::LoadArrayIndex, 0)},
                 {}},
        ExprCase{"arr[t.ET + 1]",
                 {op(Opcode::LoadVar, 9), op(Opcode::LoadVar, 4), op(Opcode::PushDint, 1),
                  op(Opcode::Add), op(Opcode::LoadArrayIndex, 0)},
                 {}}));

}  // namespace
}  // namespace zq_stc::testing
