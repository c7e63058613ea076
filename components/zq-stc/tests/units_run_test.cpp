// Functions that give values and instances of function blocks, in projects of several files,
// judged by the values after a few scans. Every program runs on the register code and on the
// stack code, which must agree on every variable after every scan.

#include "run_support.hpp"

#include <gtest/gtest.h>

namespace zq_stc::testing {
namespace {

// Compiles small multi-file projects and checks what their variables hold after the scans. Each
// UnitCase row goes through one parameterised test, which builds the project, records the watched
// variables scan by scan on both codes, compares the two records and then looks up the expected
// values. The rows share the source constants below, and main_program wraps their declarations and
// statements into the program that calls them. Three plain tests at the end cover what a row
// cannot express: runtime faults and projects that must not compile.
struct UnitCase {
    std::string name;
    std::vector<NamedSource> files;  // the first holds the main program
    int scans = 1;
    // Matched as exact text against the last scan, so the format counts: a REAL needs its two
    // decimals, as in 3.00, and a member needs its full path, as in u.first.y. A variable left out
    // here is still compared between the two codes.
    std::vector<std::pair<std::string, std::string>> expected;  // variable, display value

    // GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
    // bytes of the struct.
    friend void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }
};

class Units : public ::testing::TestWithParam<UnitCase> {};

TEST_P(Units, GiveTheExpectedValuesOnBothCodes) {
    const UnitCase& c = GetParam();
    const CompileOutput out = compile_project(c.files);
    // The fatal form is needed because the lines below dereference the module. The message covers
    // a failure that left no diagnostics, where front() would be undefined.
    ASSERT_TRUE(out.success) << (out.diagnostics.empty() ? "no module"
                                                         : out.diagnostics.front().message);
    // The flag picks the code: false runs the stack code, true the register code. The scan count
    // must be at least 1, because back() is called on the result.
    const auto stack = watch_scans(*out.module, false, c.scans);
    EXPECT_EQ(watch_scans(*out.module, true, c.scans), stack);
    for (const auto& [name, value] : c.expected) {
        const std::string wanted = name + "=" + value;
        // Looks for the whole name=value text, so a misspelt name fails just as a wrong value
        // does.
        EXPECT_NE(std::find(stack.back().begin(), stack.back().end(), wanted), stack.back().end())
            << wanted;
    }
}

std::string main_program(const std::string& vars, const std::string& body) {
    return "PROGRAM Main\nVAR\n" + vars + "\nEND_VAR\n" + body + "\nEND_PROGRAM\n";
}

// The result is assigned through the function's own name. For x = -2.5 it is TRUE, so the OR with
// the unset b gives TRUE.
const NamedSource sign_r{"sign_r.st",
                         "FUNCTION SIGN_R : BOOL\nVAR_INPUT x : REAL; END_VAR\n"
                         "SIGN_R := x < 0.0;\nEND_FUNCTION\n"};
// ACOSH(2.0) is LN(2 + SQRT(3)), about 1.31696. The case multiplies it by 1000 so that two
// displayed decimals still show six significant digits.
const NamedSource acosh{"acosh.st",
                        "FUNCTION ACOSH : REAL\nVAR_INPUT X : REAL; END_VAR\n"
                        "ACOSH := LN(X + SQRT(X * X - 1.0));\nEND_FUNCTION\n"};
// The local calls starts at 0 on each call, so it adds exactly 1: Scale(3) is 3 * 10 + 1 = 31, and
// Scale(3, 2) + Scale(1, 1) is 7 + 2 = 9. In the nested case the inner call gives 6 and the outer
// 2 * 6 + 1 = 13; an inner call that overwrote the outer's value with 1 would give 7.
const NamedSource scale{"scale.st",
                        "FUNCTION Scale : DINT\nVAR_INPUT value : DINT; factor : DINT := 10; "
                        "END_VAR\nVAR calls : DINT; END_VAR\n"
                        "calls := calls + 1;\nScale := value * factor + calls;\nEND_FUNCTION\n"};
// Both parameters write back to the caller's variables, including array elements: v starts as [7,
// 0] and ends as [0, 7]. The case runs one scan because a second would swap p and q back.
const NamedSource swap{"swap.st",
                       "FUNCTION Swap : BOOL\nVAR_IN_OUT a : INT; b : INT; END_VAR\n"
                       "VAR t : INT; END_VAR\nt := a; a := b; b := t; Swap := TRUE;\n"
                       "END_FUNCTION\n"};
// n counts the calls and y adds up the inputs, so together they show how often an instance ran and
// with what. Neither is reset, and x keeps its last value when a call leaves it out.
const NamedSource acc{"acc.st",
                      "FUNCTION_BLOCK Acc\nVAR_INPUT x : REAL; END_VAR\n"
                      "VAR_OUTPUT y : REAL; END_VAR\nVAR n : INT; END_VAR\n"
                      "n := n + 1;\ny := y + x;\nEND_FUNCTION_BLOCK\n"};
// The edge trigger lets count rise once although t.Q stays TRUE on later scans. If p and q shared
// the timer, the call with go FALSE would reset it in every scan and p.done would not become TRUE.
const NamedSource delayed{"delayed.st",
                          "FUNCTION_BLOCK Delayed\nVAR_INPUT go : BOOL; END_VAR\n"
                          "VAR_OUTPUT done : BOOL; END_VAR\nVAR t : TON; e : R_TRIG; "
                          "count : INT; END_VAR\n"
                          "t(IN := go, PT := T#20ms);\ne(CLK := t.Q);\n"
                          "IF e.Q THEN count := count + 1; END_IF;\ndone := t.Q;\n"
                          "END_FUNCTION_BLOCK\n"};
// In first(x := x) the left x is the input of Acc and the right one is Pair's own. The order
// matters: second adds the running sum just made by first, so input 1.0 gives 1 + 2 + 3 = 6 after
// three scans. Calling second before first would give 0 + 1 + 2 = 3.
const NamedSource pair{"pair.st",
                       "FUNCTION_BLOCK Pair\nVAR_INPUT x : REAL; END_VAR\n"
                       "VAR_OUTPUT sum : REAL; END_VAR\nVAR first : Acc; second : Acc; END_VAR\n"
                       "first(x := x);\nsecond(x := first.y);\nsum := second.y;\n"
                       "END_FUNCTION_BLOCK\n"};

// Mask returns 65535 - 1 as a WORD, which must display unsigned as 65534 and not as -2. Half(7) is
// 3 because integer division drops the remainder.
INSTANTIATE_TEST_SUITE_P(
    Functions, Units,
    ::testing::Values(
        UnitCase{"ResultInsideAnExpression",
                 {{"main.st",
                   main_program("r : BOOL; b : BOOL; x : REAL := -2.5;", "r := SIGN_R(x) OR b;")},
                  sign_r},
                 1,
                 {{"r", "TRUE"}}},
        UnitCase{"NamedArgumentAndRealResult",
                 {{"main.st", main_program("y : REAL;", "y := ACOSH(X := 2.0) * 1000.0;")}, acosh},
                 1,
                 {{"y", "1316.96"}}},
        UnitCase{"LeftOutInputTakesItsInitialValueAndLocalsStartAgain",
                 {{"main.st", main_program("a : DINT; b : DINT;",
                                           "a := Scale(3);\nb := Scale(3, 2) + Scale(1, 1);")},
                  scale},
                 2,
                 {{"a", "31"}, {"b", "9"}}},
        UnitCase{"CallInsideAnArgumentOfTheSameFunction",
                 {{"main.st", main_program("a : DINT;", "a := Scale(2, Scale(1, 5));")}, scale},
                 1,
                 {{"a", "13"}}},
        UnitCase{"InOutParametersWriteBack",
                 {{"main.st",
                   main_program("p : INT := 1; q : INT := 2; ok : BOOL; v : ARRAY[1..2] OF INT;",
                                "v[1] := 7;\nok := Swap(p, q);\nSwap(a := v[1], b := v[2]);")},
                  swap},
                 1,
                 {{"p", "2"}, {"q", "1"}, {"ok", "TRUE"}, {"v", "[0, 7]"}}},
        UnitCase{
            "FunctionOfEveryElementaryResultKind",
            {{"main.st", main_program("t : TIME; w : WORD; s : STRING; i : INT;",
                                      "t := Twice(T#1s); w := Mask(16#FFFF); s := Hello('x');\n"
                                      "i := Half(7);")},
             {"kinds.st",
              "FUNCTION Twice : TIME\nVAR_INPUT v : TIME; END_VAR\nTwice := v + v;\n"
              "END_FUNCTION\n"},
             {"mask.st",
              "FUNCTION Mask : WORD\nVAR_INPUT v : DINT; END_VAR\nMask := v - 1;\n"
              "END_FUNCTION\n"},
             {"hello.st",
              "FUNCTION Hello : STRING\nVAR_INPUT v : STRING; END_VAR\n"
              "Hello := CONCAT('hi ', v);\nEND_FUNCTION\n"},
             {"half.st",
              "FUNCTION Half : INT\nVAR_INPUT v : INT; END_VAR\nHalf := v / 2;\n"
              "END_FUNCTION\n"}},
            1,
            {{"t", "2000ms"}, {"w", "65534"}, {"s", "'hi x'"}, {"i", "3"}}}));

// After a FOR loop the index stands one past its end, which the computed indexes rely on: i is 4,
// so arr[i - 1] is arr[3], and r is 6 + 6 = 12 after two scans. In the two-dimensional case i and
// j end at 3, so m[i - 2, j - 1] is m[1, 2], and r is 42 + 24 = 66. A call by type name keeps its
// state under plain names, so y is 2.00 while a.y reaches 10.00.
INSTANTIATE_TEST_SUITE_P(
    Instances, Units,
    ::testing::Values(
        UnitCase{"EachInstanceKeepsItsOwnState",
                 {{"main.st", main_program("a : Acc; b : Acc; ra : REAL; rb : REAL;",
                                           "a(x := 1.0, y => ra);\nb(x := 10.0);\nrb := b.y;")},
                  acc},
                 3,
                 {{"ra", "3.00"}, {"rb", "30.00"}, {"a.y", "3.00"}, {"b.n", "3"}, {"a.x", "1.00"}}},
        UnitCase{"InputAssignedBeforeTheCall",
                 {{"main.st", main_program("a : Acc;", "a.x := 2.5;\na();")}, acc},
                 2,
                 {{"a.y", "5.00"}}},
        UnitCase{"CallByTypeNameStillRunsTheBlocksOwnVariables",
                 {{"main.st",
                   main_program("a : Acc; r : REAL;", "Acc(x := 1.0, y => r);\na(x := 5.0);")},
                  acc},
                 2,
                 {{"r", "2.00"}, {"y", "2.00"}, {"a.y", "10.00"}}},
        UnitCase{"ArraysOfInstancesByConstantAndComputedIndex",
                 {{"main.st",
                   main_program("arr : ARRAY[1..3] OF Acc; i : INT; r : REAL;",
                                "FOR i := 1 TO 3 DO arr[i](x := i); END_FOR;\narr[2](x := 100.0);\n"
                                "r := arr[3].y + arr[i - 1].y;")},
                  acc},
                 2,
                 {{"arr[2].y", "204.00"}, {"arr[1].n", "2"}, {"r", "12.00"}}},
        UnitCase{"TwoDimensionalArrayOfInstances",
                 {{"main.st",
                   main_program("m : ARRAY[1..2, 1..2] OF Acc; i : INT; j : INT; r : REAL;",
                                "FOR i := 1 TO 2 DO FOR j := 1 TO 2 DO m[i, j](x := i * 10 + j);"
                                " END_FOR; END_FOR;\nr := m[2, 1].y + m[i - 2, j - 1].y;")},
                  acc},
                 2,
                 {{"m[2,1].y", "42.00"}, {"m[1,2].n", "2"}, {"r", "66.00"}}},
        UnitCase{"StandardBlocksInsideAnInstanceAreItsOwn",
                 {{"main.st",
                   main_program("p : Delayed; q : Delayed;", "p(go := TRUE);\nq(go := FALSE);")},
                  delayed},
                 4,
                 {{"p.done", "TRUE"}, {"p.count", "1"}, {"q.done", "FALSE"}, {"p.t.Q", "TRUE"}}},
        UnitCase{
            "InstancesInsideBlocks",
            {{"main.st", main_program("u : Pair; v : Pair;", "u(x := 1.0);\nv(x := 2.0);")},
             pair,
             acc},
            3,
            {{"u.sum", "6.00"}, {"v.sum", "12.00"}, {"u.first.y", "3.00"}, {"v.second.n", "3"}}},
        UnitCase{"InOutOfAnInstance",
                 {{"main.st", main_program("c : Counter; total : INT := 5;", "c(value := total);")},
                  {"counter.st",
                   "FUNCTION_BLOCK Counter\nVAR_IN_OUT value : INT; END_VAR\n"
                   "value := value + 1;\nEND_FUNCTION_BLOCK\n"}},
                 3,
                 {{"total", "8"}}}));

// An index outside an array of instances faults as any array does; a fault inside a copy of a
// block's code names the instance's own variable.
TEST(Units, FaultsNameTheArrayOfInstancesAndTheInstancesVariable) {
    // The index comes from an input, so the fault arises in the block's code and not in the
    // program that calls it.
    const NamedSource picker{
        "picker.st",
        "FUNCTION_BLOCK Picker\nVAR_INPUT k : INT; END_VAR\n"
        "VAR_OUTPUT v : INT; END_VAR\nVAR table : ARRAY[1..3] OF INT; END_VAR\n"
        "v := table[k];\nEND_FUNCTION_BLOCK\n"};
    struct Fault {
        std::string body;
        std::string message;
    };
    // The first two bodies fault on a call and on reading an output, one index past each end of
    // the array. The third makes a valid call first, so the fault must come from the second call's
    // k = 5.
    for (const Fault& fault :
         {Fault{"i := 4; arr[i](x := 1.0);", "Array index 4 out of bounds for 'arr' [1..3]"},
          Fault{"i := 0; r := arr[i].y;", "Array index 0 out of bounds for 'arr' [1..3]"},
          Fault{"p(k := 2); p(k := 5);", "Array index 5 out of bounds for 'p.table' [1..3]"}}) {
        std::vector<NamedSource> files{
            {"main.st",
             main_program("arr : ARRAY[1..3] OF Acc; i : INT; r : REAL; p : Picker;", fault.body)},
            acc,
            picker};
        const CompileOutput out = compile_project(files);
        ASSERT_TRUE(out.success) << out.diagnostics.front().message;
        for (bool registers : {false, true}) {
            // When a scan faults, the first entry of its record is the fault message, so one scan
            // is enough.
            EXPECT_EQ(watch_scans(*out.module, registers, 1).front().front(), fault.message)
                << fault.body;
        }
    }
}

// Storage for such a block would have no finite size, so the compiler must refuse it instead of
// expanding the instance without end.
TEST(Units, ABlockHoldingAnInstanceOfItselfIsAnError) {
    std::vector<NamedSource> files{
        {"main.st", main_program("a : Loop;", "a();")},
        {"loop.st", "FUNCTION_BLOCK Loop\nVAR inner : Loop; END_VAR\nEND_FUNCTION_BLOCK\n"}};
    const CompileOutput out = compile_project(files);
    EXPECT_FALSE(out.success);
    ASSERT_FALSE(out.diagnostics.empty());
    EXPECT_EQ(out.diagnostics.front().message, "Function block 'Loop' holds an instance of itself");
}

// n is a plain local of Acc, so even reading it is refused. y is an output, which other cases read
// freely, but assigning to it from outside is refused with a different message.
TEST(Units, OnlyOutputsAndInputsAreSeenFromOutside) {
    std::vector<NamedSource> files{
        {"main.st", main_program("a : Acc; r : INT;", "r := a.n;\na.y := 1.0;")}, acc};
    const CompileOutput out = compile_project(files);
    std::vector<std::string> messages;
    for (const Diagnostic& d : out.diagnostics) messages.push_back(d.message);
    // Comparing the whole list fixes the order and rules out extra diagnostics. It also requires
    // the compiler to carry on after the first error and report the second.
    EXPECT_EQ(messages, (std::vector<std::string>{"'n' is not an input or output of 'a'",
                                                  "'y' is not an input of 'a'"}));
}

}  // namespace
}  // namespace zq_stc::testing
