// One instruction at a time: the operands are loaded from slots, the instruction runs, and
// the stack that remains is compared with the expected values.

#include "assembler.hpp"
#include "zq_plc_runtime/vm.hpp"

#include <gtest/gtest.h>
#include <zq_plc_types/value_format.hpp>

#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace {

using zq_plc_runtime::ManualClock;
using zq_plc_runtime::testing::Program;
using zq_plc_runtime::vm::Vm;
using zq_plc_types::Opcode;
using zq_plc_types::PlcValue;

using Stack = std::vector<PlcValue>;
using Outcome = std::variant<Stack, std::string>;  // the stack left behind, or the error text

// Loads the operands through one LoadVar each, in list order, so the first operand lies deepest on
// the stack and the last one on top: {by(0), by(1)} with Sub computes 0 - 1. All of them are
// declared under the name "v"; the program reaches them by the slot number that var returns, not
// by that name.
Outcome evaluate(const Stack& operands, Opcode opcode, std::optional<std::int32_t> operand) {
    Program p;
    for (const PlcValue& v : operands) p.op(Opcode::LoadVar, p.var("v", v));
    // An empty operand goes into the instruction as absent, which is not the same as an operand of
    // 0. Halt follows directly, so nothing touches the stack between the instruction under test
    // and the comparison.
    p.op(opcode, operand).op(Opcode::Halt);
    Vm vm(p.module, std::make_shared<ManualClock>());
    const auto run = vm.execute();
    // After a failure the message alone is the outcome, and the stack is not looked at. A case
    // that expects an error therefore says nothing about the values left behind.
    if (!run) return run.error().message;
    // Copied from bottom to top, the same order in which the operands are listed. It has to be a
    // copy, because the Vm ends with this function.
    return Stack(vm.stack().begin(), vm.stack().end());
}

// NaN equals nothing, so stacks are compared through their debug texts.
std::string describe(const Outcome& outcome) {
    // The prefix keeps the two alternatives apart: a stack whose debug text happened to read like
    // a message would still not match an expected error. When a case expects a stack but the scan
    // fails, the mismatch shows the message.
    if (const auto* error = std::get_if<std::string>(&outcome)) return "error: " + *error;
    std::string out;
    // Two values count as equal here when their debug texts are equal, so a case can tell kinds
    // and digits apart only as far as debug_string prints them. An empty stack gives an empty
    // text.
    for (const PlcValue& v : std::get<Stack>(outcome)) out += zq_plc_types::debug_string(v) + " ";
    return out;
}

// The builders from here to dw keep the table rows short and fix the kind of each literal. The
// parameter type sets the width, so a number that does not fit is converted before the interpreter
// sees it; rows that test wrapping start from values that fit, such as i16(30000) twice.
PlcValue b(bool v) {
    return PlcValue::boolean(v);
}
PlcValue i16(std::int16_t v) {
    return PlcValue::int_(v);
}
PlcValue d(std::int32_t v) {
    return PlcValue::dint(v);
}
PlcValue r(float v) {
    return PlcValue::real(v);
}
// Takes the same C++ type as d, so only the choice of builder makes a row a TIME case: t(100) plus
// d(5) must give t(105), not d(105).
PlcValue t(std::int32_t v) {
    return PlcValue::time(v);
}
PlcValue s(std::string v) {
    return PlcValue::string(std::move(v));
}
PlcValue by(std::uint8_t v) {
    return PlcValue::byte(v);
}
PlcValue w(std::uint16_t v) {
    return PlcValue::word(v);
}
PlcValue dw(std::uint32_t v) {
    return PlcValue::dword(v);
}
// A row expecting this value accepts any NaN with the same debug text, whatever its bits are.
const float quiet_nan = std::numeric_limits<float>::quiet_NaN();

// One row of a table: operands from bottom to top, the instruction with its operand, and either
// the whole stack expected afterwards or the exact error text. Since the whole stack is compared,
// a row also catches values that were consumed or left over by mistake.
struct Case {
    const char* name;
    Stack operands;
    Opcode opcode;
    // The meaning depends on the opcode. For the function-like ones it is an argument count (1 for
    // Sqrt, 3 for StrMid, 4 for Mux with its selector and three values), for the struct field
    // instructions a field index. Empty braces in a row mean no operand.
    std::optional<std::int32_t> operand;
    Outcome expected;
    // GoogleTest finds this friend by argument-dependent lookup and prints the name for a failed
    // case instead of the raw bytes of the struct.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// The fixture holds no state, and evaluate builds a new program and Vm for each case, so the rows
// of the four tables can run in any order.
class Instructions : public testing::TestWithParam<Case> {};

TEST_P(Instructions, LeaveTheExpectedStack) {
    const Case& c = GetParam();
    EXPECT_EQ(describe(evaluate(c.operands, c.opcode, c.operand)), describe(c.expected));
}

// Kinds decide the rules. 30000 + 30000 = 60000 does not fit in 16 bits and becomes 60000 - 65536
// = -5536. 16777217 is 2^24 + 1, which a float cannot hold, so that row would fail if integers
// were added as Reals. An Int and a Word share no 16-bit kind and meet in Dint. Division by zero
// is an error between integers, but NaN, not infinity, once a Real takes part. Negating -32768
// wraps back to -32768, while Trunc of 3.0e9 stops at INT_MAX.
const Case arithmetic[] = {
    // Two integer kinds compute exactly in the IEC result kind.
    {"IntPlusIntStaysInt", {i16(2), i16(3)}, Opcode::Add, {}, Stack{i16(5)}},
    {"IntWrapsIn16Bits", {i16(30000), i16(30000)}, Opcode::Add, {}, Stack{i16(-5536)}},
    {"DintCountsPastFloatPrecision", {d(16777216), d(1)}, Opcode::Add, {}, Stack{d(16777217)}},
    {"DintWrapsIn32Bits", {d(INT_MAX), d(1)}, Opcode::Add, {}, Stack{d(INT_MIN)}},
    {"IntWithDintGivesDint", {i16(1), d(2)}, Opcode::Add, {}, Stack{d(3)}},
    {"TimeWithIntegerStaysTime", {t(100), d(5)}, Opcode::Add, {}, Stack{t(105)}},
    {"WiderBitStringWins", {by(200), w(100)}, Opcode::Add, {}, Stack{w(300)}},
    {"ByteWrapsBelowZero", {by(0), by(1)}, Opcode::Sub, {}, Stack{by(255)}},
    {"DwordMultiplicationWraps", {dw(0xFFFFFFFF), dw(2)}, Opcode::Mul, {}, Stack{dw(0xFFFFFFFE)}},
    {"IntAndWordMeetInDint", {i16(-1), w(1)}, Opcode::Mul, {}, Stack{d(-1)}},
    {"IntegerDivisionTruncates", {d(-7), d(2)}, Opcode::Div, {}, Stack{d(-3)}},
    {"IntegerModuloKeepsDividendSign", {d(-7), d(2)}, Opcode::Modulo, {}, Stack{d(-1)}},
    {"IntegerDivisionByZeroFails", {d(7), d(0)}, Opcode::Div, {}, std::string("Division by zero")},
    {"IntegerModuloByZeroFails",
     {i16(7), i16(0)},
     Opcode::Modulo,
     {},
     std::string("Division by zero")},
    // A Real, a Bool or a text keeps the single-precision rules.
    {"RealOperandGivesReal", {d(2), r(0.5f)}, Opcode::Add, {}, Stack{r(2.5f)}},
    {"BoolIsNoIntegerKind", {b(true), d(2)}, Opcode::Add, {}, Stack{r(3.0f)}},
    {"RealDivisionByZeroIsNaN", {r(7.0f), d(0)}, Opcode::Div, {}, Stack{r(quiet_nan)}},
    {"RealModuloKeepsDividendSign", {r(-7.0f), r(2.0f)}, Opcode::Modulo, {}, Stack{r(-1.0f)}},
    {"Power", {d(2), d(10)}, Opcode::Pow, {}, Stack{r(1024.0f)}},
    {"NegateIntWraps", {i16(-32768)}, Opcode::Neg, {}, Stack{i16(-32768)}},
    {"NegateReal", {r(1.5f)}, Opcode::Neg, {}, Stack{r(-1.5f)}},
    {"NegateBoolFails", {b(true)}, Opcode::Neg, {}, std::string("Neg: invalid type Bool(true)")},
    {"AbsIntWraps", {i16(-32768)}, Opcode::Abs, {}, Stack{i16(-32768)}},
    {"AbsOfTextUnchanged", {s("x")}, Opcode::Abs, {}, Stack{s("x")}},
    {"TruncSaturates", {r(3.0e9f)}, Opcode::Trunc, {}, Stack{d(INT_MAX)}},
    {"FloorGoesDown", {r(-2.5f)}, Opcode::Floor, {}, Stack{d(-3)}},
    {"CeilGoesUp", {r(2.1f)}, Opcode::Ceil, {}, Stack{d(3)}},
    {"RealToIntOfNaN", {r(quiet_nan)}, Opcode::RealToInt, {}, Stack{d(0)}},
    {"Sqrt", {d(16)}, Opcode::Sqrt, 1, Stack{r(4.0f)}},
    {"LogOfNegativeIsNaN", {d(-1)}, Opcode::Log, 1, Stack{r(quiet_nan)}},
    {"MaxIgnoresNaN", {r(quiet_nan), d(3)}, Opcode::Max, 2, Stack{r(3.0f)}},
    {"MinOfMixedKinds", {i16(4), r(2.5f)}, Opcode::Min, 2, Stack{r(2.5f)}},
};
// The lambda makes the row's name part of the test's name, for example
// Arithmetic/Instructions.LeaveTheExpectedStack/IntWrapsIn16Bits. GoogleTest therefore needs names
// that are unique within a table and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Arithmetic, Instructions, testing::ValuesIn(arithmetic),
                         [](const auto& info) { return info.param.name; });

// The chosen rows give different answers under the wrong rule. 2 AND 1 is 0 bitwise but would be
// true logically; one Bool or Real operand switches to the logical form, where 0.5 counts as true.
// 0xFFFFFFFF is greater than 0 only when read as unsigned. A text that is no number counts as 0
// against a number, so "x" equals 0. Shr fills with zeros: -8 is 0xFFFFFFF8 and becomes
// 0x7FFFFFFC. A shift by 33 acts as 33 - 32 = 1.
const Case comparison_and_logic[] = {
    {"TextsCompareByContent", {s("abc"), s("abd")}, Opcode::Eq, {}, Stack{b(false)}},
    {"EqualTexts", {s("abc"), s("abc")}, Opcode::Eq, {}, Stack{b(true)}},
    {"TextsOrderByBytes", {s("abc"), s("abd")}, Opcode::Lt, {}, Stack{b(true)}},
    {"EnumAgainstString", {PlcValue::enumeration("Red"), s("Red")}, Opcode::Eq, {}, Stack{b(true)}},
    {"TextAgainstNumberMeetsAsReal", {s("x"), d(0)}, Opcode::Eq, {}, Stack{b(true)}},
    {"IntegersCompareExactly", {d(16777217), d(16777216)}, Opcode::Eq, {}, Stack{b(false)}},
    {"DwordIsUnsigned", {dw(0xFFFFFFFF), d(0)}, Opcode::Gt, {}, Stack{b(true)}},
    {"NaNIsUnequal", {r(quiet_nan), r(quiet_nan)}, Opcode::Ne, {}, Stack{b(true)}},
    {"NaNIsNotEqual", {r(quiet_nan), r(quiet_nan)}, Opcode::Eq, {}, Stack{b(false)}},
    {"RealAgainstInt", {r(2.5f), i16(2)}, Opcode::Ge, {}, Stack{b(true)}},
    {"IntegersAndBitwise", {i16(2), i16(1)}, Opcode::And, {}, Stack{i16(0)}},
    {"WordMask", {w(0x1234), d(0x00FF)}, Opcode::And, {}, Stack{d(0x34)}},
    {"WordOr", {w(0x1200), w(0x0034)}, Opcode::Or, {}, Stack{w(0x1234)}},
    {"ByteXor", {by(0xFF), by(0x0F)}, Opcode::Xor, {}, Stack{by(0xF0)}},
    {"BoolMakesItLogical", {b(true), i16(2)}, Opcode::And, {}, Stack{b(true)}},
    {"RealMakesItLogical", {r(0.5f), d(0)}, Opcode::Or, {}, Stack{b(true)}},
    {"NotOfWordIsBitwise", {w(0x00FF)}, Opcode::Not, {}, Stack{w(0xFF00)}},
    {"NotOfIntIsBitwise", {i16(0)}, Opcode::Not, {}, Stack{i16(-1)}},
    {"NotOfBool", {b(true)}, Opcode::Not, {}, Stack{b(false)}},
    {"ShiftRightIsLogical", {d(-8), d(1)}, Opcode::Shr, 2, Stack{d(0x7FFFFFFC)}},
    {"ShiftCountIsModulo32", {d(1), d(33)}, Opcode::Shl, 2, Stack{d(2)}},
    {"RotateLeft", {d(INT_MIN), d(1)}, Opcode::Rol, 2, Stack{d(1)}},
    {"RotateRight", {d(1), d(1)}, Opcode::Ror, 2, Stack{d(INT_MIN)}},
};
INSTANTIATE_TEST_SUITE_P(ComparisonAndLogic, Instructions, testing::ValuesIn(comparison_and_logic),
                         [](const auto& info) { return info.param.name; });

// Positions count from 1, and the position comes before the length: Mid of "ABCDEF" with 2 and 3
// takes three characters from the second, "BCD". Delete and Replace use the same order. StrLen
// counts bytes, so the two-byte character makes 4, while StrLeft counts characters. Concat joins
// the top two values even when its operand says 3. An integer text out of range gives 0, a real
// one infinity. 70000 as a Word is 70000 - 65536 = 4464. The split literals are needed because b
// and c are hex digits and would otherwise extend the \x escape.
const Case texts_and_conversions[] = {
    {"Length", {s("ab\xC3\xA4")}, Opcode::StrLen, 1, Stack{d(4)}},
    {"LeftCountsCharacters",
     {s("\xC3\xA4"
        "bc"),
      d(2)},
     Opcode::StrLeft,
     2,
     Stack{s("\xC3\xA4"
             "b")}},
    {"LeftNegativeTakesAll", {s("abc"), d(-1)}, Opcode::StrLeft, 2, Stack{s("abc")}},
    {"Right", {s("abcdef"), d(2)}, Opcode::StrRight, 2, Stack{s("ef")}},
    {"RightPastTheStart", {s("abc"), d(9)}, Opcode::StrRight, 2, Stack{s("abc")}},
    {"Mid", {s("ABCDEF"), d(2), d(3)}, Opcode::StrMid, 3, Stack{s("BCD")}},
    {"MidFromZero", {s("ABCDEF"), d(0), d(2)}, Opcode::StrMid, 3, Stack{s("AB")}},
    {"MidNegativePosition", {s("ABCDEF"), d(-1), d(2)}, Opcode::StrMid, 3, Stack{s("")}},
    {"MidPastTheEnd", {s("ABCDEF"), d(5), d(9)}, Opcode::StrMid, 3, Stack{s("EF")}},
    {"Insert", {s("ABC"), s("X"), d(2)}, Opcode::StrInsert, 3, Stack{s("AXBC")}},
    {"InsertPastTheEndAppends", {s("ABC"), s("X"), d(9)}, Opcode::StrInsert, 3, Stack{s("ABCX")}},
    {"Delete", {s("ABCDEF"), d(2), d(3)}, Opcode::StrDelete, 3, Stack{s("AEF")}},
    {"DeleteNegativeCountKeepsAll", {s("ABC"), d(2), d(-1)}, Opcode::StrDelete, 3, Stack{s("ABC")}},
    {"Replace", {s("ABCDEF"), s("xy"), d(2), d(3)}, Opcode::StrReplace, 4, Stack{s("AxyEF")}},
    {"Find", {s("ABCABC"), s("CA")}, Opcode::StrFind, 2, Stack{d(3)}},
    {"FindNothing", {s("ABC"), s("X")}, Opcode::StrFind, 2, Stack{d(0)}},
    {"FindEmptyNeedle", {s("ABC"), s("")}, Opcode::StrFind, 2, Stack{d(1)}},
    {"ConcatTakesTwo", {s("a"), s("b"), s("c")}, Opcode::Concat, 3, Stack{s("a"), s("bc")}},
    {"ConcatOfNumbers", {d(1), b(true)}, Opcode::Concat, 2, Stack{s("1TRUE")}},
    {"IntToString", {i16(-5)}, Opcode::IntToString, 1, Stack{s("-5")}},
    {"RealToStringOfDint", {d(2)}, Opcode::RealToString, 1, Stack{s("2.000")}},
    {"StringToIntRefusesBlanks", {s(" 12")}, Opcode::StringToInt, 1, Stack{d(0)}},
    {"StringToIntOfBool", {b(true)}, Opcode::StringToInt, 1, Stack{d(0)}},
    {"StringToIntWithSigns", {s("+12")}, Opcode::StringToInt, 1, Stack{d(12)}},
    {"StringToIntTwoSigns", {s("+-12")}, Opcode::StringToInt, 1, Stack{d(0)}},
    {"StringToIntOverflow", {s("2147483648")}, Opcode::StringToInt, 1, Stack{d(0)}},
    {"StringToReal", {s("1.5e3")}, Opcode::StringToReal, 1, Stack{r(1500.0f)}},
    {"StringToRealInfinity",
     {s("-inf")},
     Opcode::StringToReal,
     1,
     Stack{r(-std::numeric_limits<float>::infinity())}},
    {"StringToRealGarbage", {s("1.5x")}, Opcode::StringToReal, 1, Stack{r(0.0f)}},
    {"StringToRealNoComma", {s("1,5")}, Opcode::StringToReal, 1, Stack{r(0.0f)}},
    {"StringToRealNoBlank", {s(" 1.5")}, Opcode::StringToReal, 1, Stack{r(0.0f)}},
    {"StringToRealNoHex", {s("0x10")}, Opcode::StringToReal, 1, Stack{r(0.0f)}},
    {"StringToRealBarePoint", {s(".")}, Opcode::StringToReal, 1, Stack{r(0.0f)}},
    {"StringToRealPointFirst", {s("+.5")}, Opcode::StringToReal, 1, Stack{r(0.5f)}},
    {"StringToRealNaN", {s("NaN")}, Opcode::StringToReal, 1, Stack{r(quiet_nan)}},
    {"StringToRealOverflow",
     {s("1e50")},
     Opcode::StringToReal,
     1,
     Stack{r(std::numeric_limits<float>::infinity())}},
    {"IntToReal", {i16(-3)}, Opcode::IntToReal, 1, Stack{r(-3.0f)}},
    {"IntToBool", {d(2)}, Opcode::IntToBool, 1, Stack{b(true)}},
    {"BoolToInt", {b(true)}, Opcode::BoolToInt, 1, Stack{d(1)}},
    {"WordToInt", {w(0xFFFF)}, Opcode::WordToInt, 1, Stack{d(65535)}},
    {"DwordToInt", {dw(0xFFFFFFFF)}, Opcode::DwordToInt, 1, Stack{d(-1)}},
    {"IntToWord", {d(70000)}, Opcode::IntToWord, 1, Stack{w(4464)}},
    {"IntToDword", {d(-1)}, Opcode::IntToDword, 1, Stack{dw(0xFFFFFFFF)}},
    {"RealToDwordKeepsBits", {r(1.0f)}, Opcode::RealToDword, 1, Stack{dw(0x3F800000)}},
    {"DwordToRealKeepsBits", {dw(0x3F800000)}, Opcode::DwordToReal, 1, Stack{r(1.0f)}},
};
INSTANTIATE_TEST_SUITE_P(TextsAndConversions, Instructions,
                         testing::ValuesIn(texts_and_conversions),
                         [](const auto& info) { return info.param.name; });

// The elements are Int, so a row that stores d(7) and expects ints({1, 7}) checks that the element
// keeps its own kind instead of taking over Dint.
PlcValue ints(std::vector<std::int16_t> items) {
    zq_plc_types::ArrayItems values;
    for (auto v : items) values.push_back(i16(v));
    return PlcValue::array(std::move(values));
}
// The field order matters, because the struct instructions address fields by index: 0 is x and 1
// is y.
PlcValue point(std::int16_t x, bool y) {
    return PlcValue::structure({{"x", i16(x)}, {"y", b(y)}});
}

// The operand order differs between the two stores: StoreArrayIndex takes array, index, value with
// the value on top, StoreStructField takes the value first and the struct on top. Both leave the
// changed aggregate on the stack. Indices count from 0. Reading an index out of range gives Dint 0
// and storing there changes nothing, whereas an operand of the wrong kind is an error. Limit takes
// minimum, value, maximum. Mux with operand 4 takes a selector and three values: selector 1 picks
// 20, and a value lying deeper, such as 99, stays.
const Case selection_and_aggregates[] = {
    {"SelFalse", {b(false), d(10), d(20)}, Opcode::Sel, 3, Stack{d(10)}},
    {"SelTrue", {b(true), d(10), d(20)}, Opcode::Sel, 3, Stack{d(20)}},
    {"LimitAbove", {d(0), d(150), d(100)}, Opcode::Limit, 3, Stack{d(100)}},
    {"LimitBelow", {d(0), d(-5), d(100)}, Opcode::Limit, 3, Stack{d(0)}},
    {"MuxPicks", {d(1), d(10), d(20), d(30)}, Opcode::Mux, 4, Stack{d(20)}},
    {"MuxOutOfRange", {d(5), d(10), d(20), d(30)}, Opcode::Mux, 4, Stack{d(0)}},
    {"MuxTakesItsCountOnly",
     {d(99), d(1), d(10), d(20), d(30)},
     Opcode::Mux,
     4,
     Stack{d(99), d(20)}},
    {"Move", {d(7)}, Opcode::Move, 1, Stack{d(7)}},
    {"LoadElement", {ints({1, 2, 3}), d(2)}, Opcode::LoadArrayIndex, {}, Stack{i16(3)}},
    {"LoadElementOutOfRange", {ints({1}), d(1)}, Opcode::LoadArrayIndex, {}, Stack{d(0)}},
    {"LoadElementOfNoArray",
     {i16(1), d(0)},
     Opcode::LoadArrayIndex,
     {},
     std::string("LoadArrayIndex: not an array, got \"INT\"")},
    {"StoreElementKeepsItsKind",
     {ints({1, 2}), d(1), d(7)},
     Opcode::StoreArrayIndex,
     {},
     Stack{ints({1, 7})}},
    {"StoreElementOutOfRange",
     {ints({1, 2}), d(-1), d(7)},
     Opcode::StoreArrayIndex,
     {},
     Stack{ints({1, 2})}},
    {"StoreElementOfNoArray",
     {s("a"), d(0), d(1)},
     Opcode::StoreArrayIndex,
     {},
     std::string("StoreArrayIndex: not an array, got \"STRING\"")},
    {"ArrayLength", {ints({1, 2, 3})}, Opcode::ArrayLen, {}, Stack{d(3)}},
    {"ArrayLengthOfScalar", {d(3)}, Opcode::ArrayLen, {}, Stack{d(0)}},
    {"LoadField", {point(4, true)}, Opcode::LoadStructField, 1, Stack{b(true)}},
    {"LoadFieldOutOfRange", {point(4, true)}, Opcode::LoadStructField, 2, Stack{d(0)}},
    {"LoadFieldOfNoStruct",
     {d(1)},
     Opcode::LoadStructField,
     0,
     std::string("LoadStructField: not a struct, got \"DINT\"")},
    {"StoreFieldKeepsItsKind",
     {d(9), point(4, true)},
     Opcode::StoreStructField,
     0,
     Stack{point(9, true)}},
    {"StoreFieldOfNoStruct",
     {d(9), d(1)},
     Opcode::StoreStructField,
     0,
     std::string("StoreStructField: not a struct, got \"DINT\"")},
    {"Underflow", {d(1)}, Opcode::Add, {}, std::string("Stack underflow")},
    {"FunctionBlockUnderflow", {d(1), d(2)}, Opcode::CtuCall, 0, std::string("Stack underflow")},
};
INSTANTIATE_TEST_SUITE_P(SelectionAndAggregates, Instructions,
                         testing::ValuesIn(selection_and_aggregates),
                         [](const auto& info) { return info.param.name; });

// Runs all the pushes in one program, so the expected list reads from bottom to top in the order
// of the instructions.
TEST(Push, LiteralsTakeTheirKinds) {
    Program p;
    const std::int32_t text = p.name("hello");
    // The operand is always a 32-bit integer, so each push has to convert it: 70000 wraps to the
    // Int 4464, any nonzero number is true, and a Real travels as its bit pattern, hence the
    // bit_cast. PushString and PushEnum read the same name constant but give different kinds.
    // Index 7 lies past the one name added here and gives an empty text; a missing operand pushes
    // 0.
    p.op(Opcode::PushInt, 70000)
        .op(Opcode::PushBool, 2)
        .op(Opcode::PushReal, std::bit_cast<std::int32_t>(1.5f))
        .op(Opcode::PushTime, 1500)
        .op(Opcode::PushDint, -4)
        .op(Opcode::PushString, text)
        .op(Opcode::PushEnum, text)
        .op(Opcode::PushString, 7)
        .op(Opcode::PushInt);
    Vm vm(p.module, std::make_shared<ManualClock>());
    // There is no Halt: running past the last instruction must end the scan successfully. A
    // failure stops the test here, since the stack would then mean nothing.
    ASSERT_TRUE(vm.execute());
    EXPECT_EQ(describe(Stack(vm.stack().begin(), vm.stack().end())),
              describe(Stack{i16(4464), b(true), r(1.5f), t(1500), d(-4), s("hello"),
                             PlcValue::enumeration("hello"), s(""), i16(0)}));
}

// Guards the value semantics of aggregates: an element store works on the array on the stack, and
// the variable may not change with it. If the loaded value shared its items with the slot and the
// store wrote into them directly, the slot would read {9, 2} too.
TEST(Aggregates, ACopyOnTheStackLeavesTheVariableAlone) {
    Program p;
    const std::int32_t a = p.var("a", ints({1, 2}));
    // Array, index 0 and value 9, in the order StoreArrayIndex takes them. No instruction writes
    // the result back to the slot.
    p.op(Opcode::LoadVar, a).op(Opcode::PushDint, 0).op(Opcode::PushDint, 9);
    p.op(Opcode::StoreArrayIndex);
    Vm vm(p.module, std::make_shared<ManualClock>());
    ASSERT_TRUE(vm.execute());
    // The number var returned serves both as the operand of LoadVar and as the index into memory
    // after the scan.
    EXPECT_EQ(*vm.memory().get_by_index(a), ints({1, 2}));
    EXPECT_EQ(vm.stack().back(), ints({9, 2}));
}

}  // namespace
