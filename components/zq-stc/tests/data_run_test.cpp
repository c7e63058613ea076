// Structured data as programs use it: structures in arrays and arrays in structures, nested
// fields, array initial values, bits of integers, and indices outside an array's bounds. Each
// program runs a few scans on the register code and on the stack code, which must leave the
// same values and fail alike.

#include "run_support.hpp"

#include <algorithm>

namespace zq_stc::testing {
namespace {

// These types stand at the head of the text of every parameterised case, since source() puts them
// there whether a case uses them or not, so a type that stops compiling breaks the whole suite.
// Setting is the one structure here with initial values in its own type. The others rely on the
// defaults of their fields, which is why cases can expect zeros in what they leave unwritten.
const std::string types =
    "TYPE\n"
    "    Inner : STRUCT x : INT; flags : WORD; END_STRUCT;\n"
    "    Item : STRUCT id : INT; val : REAL; inner : Inner; END_STRUCT;\n"
    "    Outer : STRUCT items : ARRAY[1..2] OF Item; arr : ARRAY[1..2] OF DINT; inner : Inner;"
    " END_STRUCT;\n"
    "    Mode : (Manual, Auto);\n"
    "    Setting : STRUCT limit : INT := 100; name : STRING := 'pump'; mode : Mode := Mode.Auto;"
    " pair : ARRAY[1..2] OF INT := [3, 4]; END_STRUCT;\n"
    "END_TYPE\n";

// One program to run, with what it must leave behind. The expected values are read after the last
// scan. For a program that faults they show how far it came, and an empty list checks the outcome
// alone.
struct DataCase {
    std::string name;
    // The text lands inside a VAR block that source() has opened and will close. A case that needs
    // constants therefore ends that block itself and opens VAR CONSTANT, leaving the last END_VAR
    // to source(), as ArrayOfStructures and BoundNamedBeforeItsConstant do.
    std::string vars;  // besides k, x, y and the common ones below
    std::string body;
    // Must be at least 1: with no scans the loop in the test does nothing and the outcome goes
    // unchecked.
    int scans = 1;
    std::vector<std::pair<std::string, std::string>> expected;  // variable, display value
    std::string outcome = "ok";                                 // of the last scan

    // GoogleTest finds this friend by argument-dependent lookup and prints the case name in its
    // messages instead of the raw bytes of the structure.
    friend void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }
};

// The shared variables have no initial values, so every case starts from their defaults. A case
// may not declare k, x, y, buf, s, a or m again in its own vars, because both lists end up in one
// program.
std::string source(const DataCase& c) {
    return types +
           "PROGRAM P\nVAR\n    k : INT; x : DINT; y : DINT;\n"
           "    buf : ARRAY[1..3] OF Item; s : Outer; a : ARRAY[1..3] OF INT;\n"
           "    m : ARRAY[1..2, 1..3] OF INT;\n" +
           c.vars + "\nEND_VAR\n" + c.body + "\nEND_PROGRAM\n";
}

// The fixture holds no state, so cases cannot affect each other. The four instantiations below
// share its single test body and differ in the feature their programs use.
class DataPrograms : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataPrograms, LeaveTheSameValuesOnBothCodes) {
    const DataCase& c = GetParam();
    // Both machines are built from the same text but are separate objects, so each one keeps its
    // own variables from scan to scan.
    Plc registers(source(c));
    Plc stack(source(c));
    // The switch comes before the first scan, so that none of this machine's values were produced
    // by the register code.
    stack.use_stack_code();
    // The two machines go forward in step and are compared after each scan, so a message names the
    // first scan on which they part. Comparing at the end alone could miss a fault that one of
    // them raised earlier.
    for (int scan = 0; scan < c.scans; ++scan) {
        const std::string outcome = registers.scan_outcome();
        EXPECT_EQ(stack.scan_outcome(), outcome) << "scan " << scan;
        // Earlier scans need merely agree between the two codes. The outcome the case states
        // belongs to the last scan, as in FaultOnceTheIndexLeaves, where three good scans come
        // before the fault.
        if (scan + 1 == c.scans) {
            EXPECT_EQ(outcome, c.outcome);
        }
    }
    // Each machine is compared with the expected text and not with the other one, so a mistake
    // both codes share still shows, and the message tells which code went wrong.
    for (const auto& [name, value] : c.expected) {
        EXPECT_EQ(registers.watch(name), value) << name << " on the register code";
        EXPECT_EQ(stack.watch(name), value) << name << " on the stack code";
    }
}

// Watched values are display texts: structures list their fields in declared order, and REAL has
// two decimals, so 1.5 reads 1.50. The loop case sums 10 + 20 + 30 = 60. FieldKeptFromScanToScan
// adds 1 on each of three scans and ends at 3, which proves that elements outlive a scan. In the
// last case arr[k] is the untouched arr[1], so x is 4 + 0.
INSTANTIATE_TEST_SUITE_P(
    StructuresInArrays, DataPrograms,
    ::testing::Values(
        DataCase{"FieldOfAnElement",
                 "",
                 "k := 2; buf[k].id := 7; buf[3].val := 1.5; x := buf[k].id + 1;",
                 1,
                 {{"x", "8"},
                  {"buf",
                   "[(id:=0, val:=0.00, inner:=(x:=0, flags:=0)), "
                   "(id:=7, val:=0.00, inner:=(x:=0, flags:=0)), "
                   "(id:=0, val:=1.50, inner:=(x:=0, flags:=0))]"}}},
        DataCase{"FieldsFilledInALoop",
                 "",
                 "y := 0; FOR k := 1 TO 3 DO buf[k].id := k * 10; END_FOR;"
                 " FOR k := 1 TO 3 DO y := y + buf[k].id; END_FOR;",
                 1,
                 {{"y", "60"}}},
        DataCase{"FieldKeptFromScanToScan",
                 "",
                 "buf[2].id := buf[2].id + 1; x := buf[2].id;",
                 3,
                 {{"x", "3"}}},
        DataCase{"NestedFields", "", "s.inner.x := 5; x := s.inner.x + 1;", 1, {{"x", "6"}}},
        DataCase{"FieldOfAnElementOfAFieldOfAnElement",
                 "",
                 "k := 2; s.items[k].inner.x := 9; buf[k].inner.x := s.items[k].inner.x * 2;"
                 " x := buf[2].inner.x; y := s.items[2].inner.x;",
                 1,
                 {{"x", "18"}, {"y", "9"}}},
        DataCase{"ElementOfAnArrayInAStructure",
                 "",
                 "k := 1; s.arr[k + 1] := 4; x := s.arr[2] + s.arr[k];",
                 1,
                 {{"x", "4"}}}));

// A list may be shorter than its array: in [2(1), 3, 1()] the empty repetition leaves the fourth
// element at its default, and the fifth, which is not listed, gets the same. BYTE keeps the low
// eight bits, so 300 becomes 300 - 256 = 44. A structure value overrides just the fields it names:
// over has limit 5 but keeps the pair [3, 4] of its type, and x is 100 + 4 + 5 = 109. Bounds and
// initial values may use constants declared further down, even one constant defined by another.
INSTANTIATE_TEST_SUITE_P(
    Declarations, DataPrograms,
    ::testing::Values(
        DataCase{"ListedValues",
                 "f : ARRAY[1..4] OF INT := [1, 1, 2, 6];",
                 "x := f[4] + f[1];",
                 1,
                 {{"f", "[1, 1, 2, 6]"}, {"x", "7"}}},
        DataCase{"RepeatedValues",
                 "z : ARRAY[1..5] OF DINT := [5(3)]; e : ARRAY[0..2] OF INT := [3(0)];",
                 "",
                 1,
                 {{"z", "[3, 3, 3, 3, 3]"}, {"e", "[0, 0, 0]"}}},
        DataCase{"RepetitionsAndValuesMixed",
                 "g : ARRAY[1..5] OF INT := [2(1), 3, 1()];",
                 "",
                 1,
                 {{"g", "[1, 1, 3, 0, 0]"}}},
        DataCase{"ValuesTakeTheElementType",
                 "r : ARRAY[0..2] OF REAL := [1, 2.5]; w : ARRAY[1..2] OF BYTE := [300, 2];",
                 "",
                 1,
                 {{"r", "[1.00, 2.50, 0.00]"}, {"w", "[44, 2]"}}},
        DataCase{
            "StructureValues",
            "pt : Inner := (x := 3, flags := 16#0F); it : Item := (inner := (x := 2), id := 4);"
            " o : Outer := (arr := [7, 8], items := [(val := 0.5)]);",
            "x := pt.x + it.inner.x + o.arr[2];",
            1,
            {{"pt", "(x:=3, flags:=15)"},
             {"it", "(id:=4, val:=0.00, inner:=(x:=2, flags:=0))"},
             {"x", "13"}}},
        DataCase{"ArrayOfStructures",
                 "list : ARRAY[1..3] OF Inner := [2((x := 1)), (flags := N)];\nEND_VAR\n"
                 "VAR CONSTANT\n    N : INT := 2;",
                 "x := list[2].x + list[3].flags;",
                 1,
                 {{"list", "[(x:=1, flags:=0), (x:=1, flags:=0), (x:=0, flags:=2)]"}, {"x", "3"}}},
        DataCase{"FieldsWithInitialValuesInTheirType",
                 "st : Setting; many : ARRAY[1..2] OF Setting; over : Setting := (limit := 5);",
                 "x := st.limit + many[2].pair[2] + over.limit;",
                 1,
                 {{"st", "(limit:=100, name:='pump', mode:=Auto, pair:=[3, 4])"},
                  {"over", "(limit:=5, name:='pump', mode:=Auto, pair:=[3, 4])"},
                  {"x", "109"}}},
        DataCase{"BoundNamedBeforeItsConstant",
                 "c : ARRAY[1..N] OF INT; d : ARRAY[0..M - 1] OF INT;\nEND_VAR\n"
                 "VAR CONSTANT\n    N : INT := 4; M : INT := N;",
                 "c[N] := 2; x := c[4]; d[M - 1] := M;",
                 1,
                 {{"c", "[0, 0, 0, 2]"}, {"x", "2"}, {"d", "[0, 0, 0, 4]"}}}));

// Bits count from 0 at the low end, and .7 and .%X7 are two spellings of one thing. 16#A5 is 1010
// 0101, so bits 0 and 7 are set and bit 1 is clear. Writing must leave the neighbouring bits
// alone: 240 with bit 0 set and bit 4 cleared is 240 + 1 - 16 = 225, and the INT -1 without bit 15
// is 32767. A second scan repeats the writes on bits already in place and must change nothing.
INSTANTIATE_TEST_SUITE_P(
    Bits, DataPrograms,
    ::testing::Values(
        DataCase{"ReadEachBit",
                 "w : WORD := 16#00A5; b0 : BOOL; b1 : BOOL; b7 : BOOL; b15 : BOOL;",
                 "b0 := w.0; b1 := w.%X1; b7 := w.7; b15 := w.15;",
                 1,
                 {{"b0", "TRUE"}, {"b1", "FALSE"}, {"b7", "TRUE"}, {"b15", "FALSE"}}},
        DataCase{"WriteSetsOrClearsOneBit",
                 "w : WORD := 16#00F0; i : INT := -1; d : DWORD;",
                 "w.0 := TRUE; w.%X4 := FALSE; i.15 := FALSE; d.31 := TRUE; d.0 := d.31;",
                 2,
                 {{"w", "225"}, {"i", "32767"}, {"d", "2147483649"}}},
        DataCase{"BitsOfFieldsAndElements",
                 "",
                 "k := 2; buf[k].inner.flags.3 := TRUE; a[k].1 := TRUE; s.inner.x.%X2 := TRUE;"
                 " x := buf[2].inner.flags; y := a[2] + s.inner.x;",
                 1,
                 {{"x", "8"}, {"y", "6"}}}));

// A fault ends the scan at the failing statement and what ran before it stays, so x is 1 in
// WriteAfterTheEnd and y is 1 + 2 + 3 = 6 in SumOfTwoDimensionsInALoop. Each index is held to its
// own dimension: with rows of three, m[1, 5] would fall on the fifth of six values, the 7 in m[2,
// 2], yet it must fault and leave x at 1. The message gives the index as the program wrote it, not
// an offset into the array.
INSTANTIATE_TEST_SUITE_P(
    Bounds, DataPrograms,
    ::testing::Values(DataCase{"WriteAfterTheEnd",
                               "",
                               "x := 1; a[4] := 5; x := 2;",
                               1,
                               {{"x", "1"}, {"a", "[0, 0, 0]"}},
                               "Array index 4 out of bounds for 'a' [1..3]"},
                      DataCase{"ReadBeforeTheStart",
                               "",
                               "k := 0; x := a[k];",
                               2,
                               {},
                               "Array index 0 out of bounds for 'a' [1..3]"},
                      DataCase{"ReadInALoopThatGoesTooFar",
                               "",
                               "a[3] := 1; y := 0; FOR k := 1 TO 4 DO y := y + a[k]; END_FOR;",
                               1,
                               {{"y", "1"}},
                               "Array index 4 out of bounds for 'a' [1..3]"},
                      DataCase{"WriteInALoopThatGoesTooFar",
                               "",
                               "FOR k := 1 TO 4 DO a[k] := k; END_FOR;",
                               1,
                               {{"a", "[1, 2, 3]"}},
                               "Array index 4 out of bounds for 'a' [1..3]"},
                      DataCase{"IndexWithAnOffset",
                               "",
                               "k := 3; a[k - 2] := 1; x := a[k + 1];",
                               1,
                               {{"a", "[1, 0, 0]"}},
                               "Array index 4 out of bounds for 'a' [1..3]"},
                      DataCase{"FieldOfAnElementOutside",
                               "",
                               "k := -1; buf[k].id := 7;",
                               1,
                               {},
                               "Array index -1 out of bounds for 'buf' [1..3]"},
                      DataCase{"ArrayInAStructure",
                               "",
                               "k := 3; x := s.arr[k];",
                               1,
                               {},
                               "Array index 3 out of bounds for 's.arr' [1..2]"},
                      DataCase{"TwoDimensionsPastTheLastElement",
                               "",
                               "k := 3; m[k, 1] := 1;",
                               1,
                               {},
                               "Array index 3 out of bounds for 'm' [1..2, 1..3]"},
                      DataCase{"ColumnOutsideItsRowReads",
                               "",
                               "m[2, 2] := 7; k := 5; x := 1; x := m[1, k];",
                               1,
                               {{"x", "1"}},
                               "Array index 5 out of bounds for 'm' [1..2, 1..3]"},
                      DataCase{"RowBeforeTheFirstWrites",
                               "",
                               "k := 0; m[k, 2 + k] := 1;",
                               1,
                               {{"m", "[0, 0, 0, 0, 0, 0]"}},
                               "Array index 0 out of bounds for 'm' [1..2, 1..3]"},
                      DataCase{"ConstantColumnOutsideItsRow",
                               "",
                               "x := m[1, 4];",
                               1,
                               {},
                               "Array index 4 out of bounds for 'm' [1..2, 1..3]"},
                      DataCase{
                          "SumOfTwoDimensionsInALoop",
                          "",
                          "y := 0; FOR k := 1 TO 4 DO m[2, k] := k; y := y + m[2, k]; END_FOR;",
                          1,
                          {{"y", "6"}},
                          "Array index 4 out of bounds for 'm' [1..2, 1..3]"},
                      DataCase{"FaultOnceTheIndexLeaves",
                               "",
                               "k := k + 1; x := a[k];",
                               4,
                               {{"k", "4"}, {"x", "0"}},
                               "Array index 4 out of bounds for 'a' [1..3]"}));

// A first-in first-out buffer of records as an IEC programmer writes one: a function block
// over an array of structures sized by a constant, fed from an array with initial values, its
// state word assembled bit by bit. Each scan pushes the next prime; every third scan also pops.
// The last scan pushes past the end of the primes, which faults.
TEST(DataProjects, FifoOfRecordsRunsAlikeOnBothCodes) {
    // Main comes first although it uses Fifo from the second file, and buf takes its size from
    // SIZE, declared after it, so the project also exercises names used before their declaration.
    // The tail wraps by MOD SIZE: the fourth push puts 7 into buf[0], which the pop on the third
    // scan had freed.
    const std::vector<NamedSource> files{
        {"main.st",
         "PROGRAM Main\n"
         "VAR\n"
         "    queue : Fifo; primes : ARRAY[1..6] OF INT := [2, 3, 5, 7, 11, 13];\n"
         "    k : INT; front : INT; held : INT; status : WORD; full : BOOL;\n"
         "END_VAR\n"
         "k := k + 1;\n"
         "queue(push := TRUE, pop := k MOD 3 = 0, id := primes[k], value := INT_TO_REAL(k));\n"
         "front := queue.front_id; held := queue.count; full := queue.overflow;\n"
         "status.0 := held > 0; status.%X1 := full; status.15 := k MOD 2 = 0;\n"
         "END_PROGRAM\n"},
        {"fifo.st",
         "TYPE Entry : STRUCT id : INT; value : REAL; END_STRUCT; END_TYPE\n"
         "FUNCTION_BLOCK Fifo\n"
         "VAR_INPUT push : BOOL; pop : BOOL; id : INT; value : REAL; END_VAR\n"
         "VAR_OUTPUT count : INT; front_id : INT; overflow : BOOL; END_VAR\n"
         "VAR buf : ARRAY[0..SIZE - 1] OF Entry; head : INT; tail : INT; END_VAR\n"
         "VAR CONSTANT SIZE : INT := 3; END_VAR\n"
         "IF push THEN\n"
         "    IF count < SIZE THEN\n"
         "        buf[tail].id := id; buf[tail].value := value;\n"
         "        tail := (tail + 1) MOD SIZE; count := count + 1;\n"
         "    ELSE\n"
         "        overflow := TRUE;\n"
         "    END_IF;\n"
         "END_IF;\n"
         "IF pop AND count > 0 THEN head := (head + 1) MOD SIZE; count := count - 1; END_IF;\n"
         "front_id := buf[head].id;\n"
         "END_FUNCTION_BLOCK\n"}};
    const CompileOutput out = compile_project(files);
    // The first message is read after a check for an empty list, since front() on an empty vector
    // is undefined. ASSERT stops here because the module is dereferenced next.
    ASSERT_TRUE(out.success) << (out.diagnostics.empty() ? "no module"
                                                         : out.diagnostics.front().message);
    // One compiled module serves both runs, and the flag is the sole difference between them. Each
    // run gives one list of texts per scan for seven scans, so the comparison below covers every
    // watched value at every step and not just at the end.
    const auto stack = watch_scans(*out.module, false, 7);
    EXPECT_EQ(watch_scans(*out.module, true, 7), stack);
    // 2, 3 and 5 pushed (2 popped), 7 pushed; 11 and 13 find it full (3 popped): 5 and 7 held.
    const std::vector<std::string> sixth{"front=5", "held=2", "full=TRUE", "status=32771"};
    // Index 5 is the sixth scan. The texts are searched for, so the order of variables in the list
    // is free. The status is 1 for held > 0, plus 2 for full, plus 32768 for the even k, which
    // makes 32771.
    for (const std::string& value : sixth) {
        EXPECT_NE(std::find(stack[5].begin(), stack[5].end(), value), stack[5].end()) << value;
    }
    // On the seventh scan k is 7 and primes has six elements, so reading the argument id faults.
    // The message is the first entry of that scan's list.
    EXPECT_EQ(stack[6].front(), "Array index 7 out of bounds for 'primes' [1..6]");
}

}  // namespace
}  // namespace zq_stc::testing
