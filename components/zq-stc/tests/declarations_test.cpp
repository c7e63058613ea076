// Slot allocation, initial and default values, and what a declaration may not ask for.

#include "test_support.hpp"

namespace zq_stc::testing {
namespace {

using zq_plc_types::PlcValue;
using zq_plc_types::VariableSlot;

std::string program(const std::string& vars, const std::string& body = "",
                    const std::string& types = "") {
    return types + "PROGRAM P\nVAR\n" + vars + "\nEND_VAR\n" + body + "END_PROGRAM\n";
}

// Arrays are flat lists of values, so the count is the product of all dimensions: ARRAY[1..3,
// 1..2] is ints(6). A count of 0 gives an empty array.
PlcValue ints(std::size_t count) {
    return PlcValue::array(zq_plc_types::ArrayItems(count, PlcValue::int_(0)));
}

// Slots follow the order of declaration, and an instance gets one for each of its outputs and none
// for itself or its inputs. The timer takes two slots, Q and ET, so x comes third. The comparison
// covers names, order and start values together, since instructions address variables by slot
// number.
TEST(Slots, FunctionBlockInstancesOwnOnlyTheirOutputSlots) {
    auto module = generate_ok(program("t : TON; x : INT; c : CTU; r : R_TRIG;"));
    EXPECT_EQ(module.variable_slots,
              (std::vector<VariableSlot>{{"t.Q", PlcValue::boolean(false)},
                                         {"t.ET", PlcValue::time(0)},
                                         {"x", PlcValue::int_(0)},
                                         {"c.Q", PlcValue::boolean(false)},
                                         {"c.CV", PlcValue::dint(0)},
                                         {"r.Q", PlcValue::boolean(false)}}));
}

// An instance index counts within a family and not within one kind: TON and TOF share the timer
// numbers, so t2 is 1 after t1, and F_TRIG and R_TRIG share theirs. The counter starts again at 0
// although a timer was declared before it. The lower-case tof shows that the names of standard
// blocks ignore case.
TEST(Slots, InstanceIndicesCountPerFamily) {
    auto module = generate_ok(program("t1 : TON; c : CTU; t2 : tof; f : F_TRIG; r : R_TRIG;",
                                      "t1(); t2(); c(); f(); r();\n"));
    std::vector<Instruction> calls;
    for (const Instruction& i : module.instructions) {
        // The range test relies on the block call opcodes standing next to each other in the
        // enumeration, from TonCall to CtudCall. An unrelated opcode placed between them would be
        // collected as a call too.
        if (i.opcode >= Opcode::TonCall && i.opcode <= Opcode::CtudCall) calls.push_back(i);
    }
    EXPECT_EQ(calls, (std::vector<Instruction>{op(Opcode::TonCall, 0), op(Opcode::TofCall, 1),
                                               op(Opcode::CtuCall, 0), op(Opcode::FTrigCall, 0),
                                               op(Opcode::RTrigCall, 1)}));
}

// One declaration and the start value its slot must hold. The declaration has to create exactly
// one slot, since the test looks at the first and rejects any more.
struct InitialCase {
    std::string declaration;
    PlcValue value;

    // case_name turns the declaration into the text shown for the case.
    friend void PrintTo(const InitialCase& c, std::ostream* os) { *os << case_name(c.declaration); }
};

// The parameterised cases run under the name Declarations/InitialValues, so the plain TESTs
// further down that use InitialValues form a separate suite and need no fixture.
class InitialValues : public ::testing::TestWithParam<InitialCase> {};

TEST_P(InitialValues, ConvertToTheDeclaredType) {
    auto module = generate_ok(program(GetParam().declaration));
    // Asserted and not just expected, because slot 0 is read on the next line and would not exist
    // in an empty list.
    ASSERT_EQ(module.variable_slots.size(), 1u);
    EXPECT_EQ(module.variable_slots[0].initial_value, GetParam().value);
}

// Values are narrowed to the width of the type and not refused: WORD keeps 70000 - 65536 = 4464,
// LINT is held in 32 bits, so 3000000000 becomes 3000000000 - 4294967296 = -1294967296, and INT
// drops the fraction of 1.9. TIME counts milliseconds, so 1.5 s is 1500. Unknown type names such
// as SomeBlock fall back to DINT. Bounds in reverse order give an empty array, and -5..5 gives 11
// elements because both ends count. Two dimensions make one flat list, while an array of arrays
// stays nested.
INSTANTIATE_TEST_SUITE_P(
    Declarations, InitialValues,
    ::testing::Values(
        InitialCase{"d : DWORD := 70000;", PlcValue::dword(70000)},
        InitialCase{"w : WORD := 70000;", PlcValue::word(4464)},
        InitialCase{"b : BYTE := 300;", PlcValue::byte(44)},
        InitialCase{"i : INT := 1.9;", PlcValue::int_(1)},
        InitialCase{"i : int := -5;", PlcValue::int_(-5)},
        InitialCase{"s : STRING := 'abc';", PlcValue::string("abc")},
        InitialCase{"n : INT := 2 + 3;", PlcValue::int_(0)},
        InitialCase{"f : BOOL := 1;", PlcValue::boolean(true)},
        InitialCase{"f : BOOL := NOT TRUE;", PlcValue::boolean(false)},
        InitialCase{"r : LREAL := 2;", PlcValue::real(2.0f)},
        InitialCase{"r : REAL := -2.5;", PlcValue::real(-2.5f)},
        InitialCase{"t : TIME := T#1.5s;", PlcValue::time(1500)},
        InitialCase{"l : LINT := 3000000000;", PlcValue::dint(-1294967296)},
        InitialCase{"u : SomeBlock := 7;", PlcValue::dint(7)},
        InitialCase{"x : INT;", PlcValue::int_(0)}, InitialCase{"x : UDINT;", PlcValue::dint(0)},
        InitialCase{"x : LWORD;", PlcValue::dword(0)},
        InitialCase{"x : WSTRING;", PlcValue::string("")},
        InitialCase{"x : STRING[20];", PlcValue::string("")},
        InitialCase{"x : INT (0..100);", PlcValue::dint(0)},
        InitialCase{"x : MyBlock;", PlcValue::dint(0)},
        InitialCase{"a : ARRAY[1..3, 1..2] OF INT;", ints(6)},
        InitialCase{"a : ARRAY[3..1] OF INT;", ints(0)},
        InitialCase{"a : ARRAY[-5..5] OF INT;", ints(11)},
        InitialCase{"a : ARRAY[1..2] OF ARRAY[1..2] OF BOOL;",
                    PlcValue::array(
                        {PlcValue::array({PlcValue::boolean(false), PlcValue::boolean(false)}),
                         PlcValue::array({PlcValue::boolean(false), PlcValue::boolean(false)})})}));

TEST(InitialValues, ArrayBoundsMayNameIntegerConstants) {
    auto module = generate_ok(
        "PROGRAM P\nVAR CONSTANT\n    N : INT := 4;\nEND_VAR\nVAR\n    a : ARRAY[0..N] OF INT;\n"
        "END_VAR\nEND_PROGRAM\n");
    // The constant N takes slot 0 as any variable does, so the array is slot 1. Its bounds 0..4
    // include both ends, which makes five elements.
    ASSERT_EQ(module.variable_slots.size(), 2u);
    EXPECT_EQ(module.variable_slots[1].initial_value, ints(5));
}

// Defaults are built from the inside out: the nested structure gets its own default first, an
// enumeration starts at its first value, Red, and fields keep their declared order. Declaring c
// with the type color shows that type names are matched without regard to case.
TEST(InitialValues, UserTypesDefaultFieldByField) {
    const std::string types =
        "TYPE\n"
        "    Color : (Red, Green);\n"
        "    Inner : STRUCT on : BOOL; level : REAL; END_STRUCT;\n"
        "    Outer : STRUCT inner : Inner; color : Color; count : DINT; END_STRUCT;\n"
        "END_TYPE\n";
    auto module = generate_ok(program("o : Outer; c : color;", "", types));
    PlcValue inner =
        PlcValue::structure({{"on", PlcValue::boolean(false)}, {"level", PlcValue::real(0.0f)}});
    EXPECT_EQ(module.variable_slots,
              (std::vector<VariableSlot>{
                  {"o", PlcValue::structure({{"inner", inner},
                                             {"color", PlcValue::enumeration("Red")},
                                             {"count", PlcValue::dint(0)}})},
                  {"c", PlcValue::enumeration("Red")}}));
}

// An enumeration variable holds the name of its value, and the qualified Color.Blue and the bare
// Green are both accepted. The INT n takes no number from an enumeration value and stays at 0.
TEST(InitialValues, EnumerationValuesStartAsThemselves) {
    const std::string types = "TYPE Color : (Red, Green, Blue); END_TYPE\n";
    auto module = generate_ok(
        program("a : Color := Color.Blue; b : Color := Green; n : INT := Color.Blue;", "", types));
    EXPECT_EQ(module.variable_slots,
              (std::vector<VariableSlot>{{"a", PlcValue::enumeration("Blue")},
                                         {"b", PlcValue::enumeration("Green")},
                                         {"n", PlcValue::int_(0)}}));
}

// Declaring a type name twice is no error here. The expected value is a structure, so the
// enumeration must have been dropped entirely and not merged with it.
TEST(InitialValues, LaterTypeDeclarationReplacesEarlier) {
    const std::string types =
        "TYPE Mode : (Off, On); END_TYPE\n"
        "TYPE Mode : STRUCT level : INT; END_STRUCT; END_TYPE\n";
    auto module = generate_ok(program("m : Mode;", "", types));
    EXPECT_EQ(module.variable_slots[0].initial_value,
              PlcValue::structure({{"level", PlcValue::int_(0)}}));
}

TEST(Units, EmptyBodyIsOneHalt) {
    auto module = generate_ok(program("x : INT;"));
    EXPECT_EQ(module.instructions, std::vector<Instruction>{op(Opcode::Halt)});
    EXPECT_EQ(module.line_map, (std::vector<zq_plc_types::LineEntry>{{0, 1}}));
    EXPECT_EQ(module.pou_table, (std::vector<zq_plc_types::PouEntry>{{"P", 0}}));
    EXPECT_EQ(module.name, "P");
}

// The value a FUNCTION gives is a variable of its own name and result type, first of its slots.
TEST(Units, FunctionResultIsAVariableOfItsName) {
    auto module = generate_ok(
        "FUNCTION Twice : INT\nVAR_INPUT\n    x : INT;\nEND_VAR\n    Twice := x * 2;\n"
        "END_FUNCTION\n");
    // Two slots are expected, one for the result and one for the input x, and the result must be
    // the first of them. It starts at the default of the function's result type, like any
    // variable.
    ASSERT_EQ(module.variable_slots.size(), 2u);
    EXPECT_EQ(module.variable_slots[0].name, "Twice");
    EXPECT_EQ(module.variable_slots[0].initial_value, PlcValue::int_(0));
}

// Nested statements carry their own lines, so that a breakpoint or a step can stand on them;
// the jumps an enclosing statement adds after a body carry the line of its branch or loop.
TEST(Units, EveryInstructionCarriesTheLineOfItsOwnStatement) {
    auto module = generate_ok(program("x : INT;",
                                      "    x := 1;\n"
                                      "    IF x > 0 THEN\n"
                                      "        x := 2;\n"
                                      "    ELSIF x < 0 THEN\n"
                                      "        x := 3;\n"
                                      "    END_IF;\n"
                                      "    WHILE x < 9 DO\n"
                                      "        x := x + 1;\n"
                                      "    END_WHILE;\n"));
    std::vector<std::size_t> lines;
    for (const auto& entry : module.line_map) lines.push_back(entry.line);
    EXPECT_EQ(lines, (std::vector<std::size_t>{5, 5, 6, 6,  6,  6,  7,  7,  6,  8,  8,  8,  8,
                                               9, 9, 8, 11, 11, 11, 11, 12, 12, 12, 12, 11, 11}));
    // The map has one entry for each instruction, in order, so an instruction's number can serve
    // directly as an index into it.
    for (std::size_t i = 0; i < module.line_map.size(); ++i) {
        EXPECT_EQ(module.line_map[i].instruction_index, i);
    }
}

// ---- declarations that cannot be built

struct RejectedCase {
    std::string vars;
    std::string types;
    std::string error;

    friend void PrintTo(const RejectedCase& c, std::ostream* os) { *os << case_name(c.vars); }
};

class RejectedDeclarations : public ::testing::TestWithParam<RejectedCase> {};

// The whole list of errors is compared, so a second message caused by the first one fails the case
// as well. Sizes must be judged before memory is taken: building the larger arrays first would
// exhaust it.
TEST_P(RejectedDeclarations, AreErrorsNotAllocations) {
    const RejectedCase& c = GetParam();
    EXPECT_EQ(generate_errors(program(c.vars, "", c.types)), std::vector<std::string>{c.error});
}

// Each Point holds two values, which matters for the size limit: 600000 of them count as 1200000
// values, although the array has fewer than a million elements.
const std::string point_type = "TYPE Point : STRUCT x : INT; y : INT; END_STRUCT; END_TYPE\n";

// The limit counts single values over all dimensions and nested types: 1000 * 1001 = 1001000 is
// just above it. The huge bounds check that the count cannot wrap round to a small number, since
// three dimensions of 4000000001 go far beyond 64 bits. A type that contains itself is found
// through other types and arrays too, as A reaches A by way of B. A bound must be a constant: a
// plain variable is refused, as is a division, and 4611686018427387904 * 2 is 2 to the 63rd, one
// more than a signed 64-bit number holds.
INSTANTIATE_TEST_SUITE_P(
    Mends, RejectedDeclarations,
    ::testing::Values(
        RejectedCase{"big : ARRAY[0..2000000000] OF INT;", "",
                     "Variable 'big' is too large: more than 1000000 values"},
        RejectedCase{"big : ARRAY[1..1000, 1..1001] OF INT;", "",
                     "Variable 'big' is too large: more than 1000000 values"},
        RejectedCase{"big : ARRAY[0..4000000000, 0..4000000000, 0..4000000000] OF BOOL;", "",
                     "Variable 'big' is too large: more than 1000000 values"},
        RejectedCase{"big : ARRAY[-9223372036854775807..9223372036854775807] OF BOOL;", "",
                     "Variable 'big' is too large: more than 1000000 values"},
        RejectedCase{"big : ARRAY[1..600000] OF Point;", point_type,
                     "Variable 'big' is too large: more than 1000000 values"},
        RejectedCase{"big : ARRAY[1..1000] OF ARRAY[1..1001] OF BOOL;", "",
                     "Variable 'big' is too large: more than 1000000 values"},
        RejectedCase{"n : Node;",
                     "TYPE Node : STRUCT value : INT; next : Node; END_STRUCT; END_TYPE\n",
                     "Type 'Node' of variable 'n' contains itself"},
        RejectedCase{"a : A;",
                     "TYPE A : STRUCT b : B; END_STRUCT; B : STRUCT items : ARRAY[1..2] OF A; "
                     "END_STRUCT; END_TYPE\n",
                     "Type 'A' of variable 'a' contains itself"},
        RejectedCase{"n : INT := 3; a : ARRAY[0..n] OF INT;", "",
                     "Array bound of variable 'a' is not a constant"},
        RejectedCase{"a : ARRAY[0..2 / 1] OF INT;", "",
                     "Array bound of variable 'a' is not a constant"},
        RejectedCase{"a : ARRAY[0..4611686018427387904 * 2] OF INT;", "",
                     "Array bound of variable 'a' is not a constant"}));

// Initial values no conversion takes to the declared type, and standard types that values
// cannot hold here.
INSTANTIATE_TEST_SUITE_P(
    Types, RejectedDeclarations,
    ::testing::Values(
        RejectedCase{"s : STRING := 5;", "", "Cannot assign DINT to STRING 's'"},
        RejectedCase{"s : STRING[10] := 1.5;", "", "Cannot assign REAL to STRING 's'"},
        RejectedCase{"n : INT := 'abc';", "", "Cannot assign STRING to INT 'n'"},
        RejectedCase{"d : DATE;", "", "The type DATE of 'd' is not supported"},
        RejectedCase{"t : TOD := TOD#12:00:00;", "", "The type TOD of 't' is not supported"}));

// Repetitions count in full, so [1, 2(2), 4] is 1 + 2 + 1 = 4 values for three elements. An array
// of two dimensions is a flat list, and an inner list therefore stands where a single INT belongs.
// A mistake inside a type is reported under the type's own name with the variable that brought it
// in, because the variable's declaration itself shows nothing wrong.
INSTANTIATE_TEST_SUITE_P(
    InitialValueLists, RejectedDeclarations,
    ::testing::Values(RejectedCase{"a : ARRAY[1..3] OF INT := [1, 2(2), 4];", "",
                                   "Too many initial values for 'a': it has 3 elements"},
                      RejectedCase{"n : INT := [1, 2];", "",
                                   "Initial value of 'n' lists elements where there is no array"},
                      RejectedCase{"m : ARRAY[1..2, 1..2] OF INT := [[1, 2], [3, 4]];", "",
                                   "Initial value of 'm' lists elements where there is no array"},
                      RejectedCase{"p : Point := (x := 1, z := 2);", point_type,
                                   "Initial value of 'p' names no field 'z'"},
                      RejectedCase{"a : ARRAY[1..2] OF INT := [(x := 1)];", "",
                                   "Initial value of 'a' names fields where there is no structure"},
                      RejectedCase{"p : Bad;",
                                   "TYPE Bad : STRUCT a : ARRAY[1..2] OF INT := [1, 2, 3]; "
                                   "END_STRUCT; END_TYPE\n",
                                   "Too many initial values for 'Bad.a': it has 2 elements (in "
                                   "the type of variable 'p')"}));

// The limit is inclusive: exactly 1000000 values pass, where 1001000 are refused above.
TEST(RejectedDeclarations, LargestAllowedArrayIsBuilt) {
    auto module = generate_ok(program("a : ARRAY[1..1000000] OF BOOL;"));
    ASSERT_EQ(module.variable_slots.size(), 1u);
    EXPECT_EQ(module.variable_slots[0].initial_value.as_array().size(), 1000000u);
}

// Each array is as large as one variable may be, so just the common bound can refuse them. The
// first ten fill it exactly with 10000000 values and are accepted. The eleventh, a10, is the first
// to go over and the one the message names.
TEST(RejectedDeclarations, AllVariablesOfAUnitShareOneBound) {
    std::string vars;
    for (int i = 0; i < 11; ++i)
        vars += "a" + std::to_string(i) + " : ARRAY[1..1000000] OF BOOL;\n";
    EXPECT_EQ(generate_errors(program(vars)),
              std::vector<std::string>{"Variable 'a10' is too large: the unit's variables would "
                                       "hold more than 10000000 values"});
}

TEST(RejectedDeclarations, ErrorPointsAtTheDeclaration) {
    auto module = generate(program("    x : INT;\n    big : ARRAY[0..2000000000] OF INT;"));
    // The error may be read only from a failed result, and the first entry only if there is one,
    // so both checks are assertions that stop the test.
    ASSERT_FALSE(module);
    ASSERT_EQ(module.error().size(), 1u);
    const Diagnostic& d = module.error()[0];
    EXPECT_EQ(d, (Diagnostic{"error", "Variable 'big' is too large: more than 1000000 values", 4, 4,
                             4, 38, "codegen"}));
}

}  // namespace
}  // namespace zq_stc::testing
