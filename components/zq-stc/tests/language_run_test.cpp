// The standard conversions, functions of any number of arguments, loops at the ends of their
// types and REAL values at their edges, judged by what the compiled program leaves after a
// few scans: on the register code and on the stack code alone, which must agree.

#include "run_support.hpp"

namespace zq_stc::testing {
namespace {

// Wraps small Structured Text bodies into whole programs, runs them and compares the variables
// they leave with expected display texts. A case supplies declarations, statements and results;
// Combine pairs it with both values of Code, so one table drives the register code and the stack
// code. The two runs are not compared with each other: they agree because both must match the same
// expected texts. The three suites share one test body and one naming function, and differ only in
// their cases.
struct LanguageCase {
    std::string name;
    // Goes between VAR and END_VAR as it stands, so it may carry initial values such as r : REAL
    // := -2.7.
    std::string vars;
    std::string body;
    // Values are compared as the watch list prints them: a REAL with two decimals (3.50), a STRING
    // in single quotes ('abc'), a TIME with its unit (250ms). Variables that are not listed here
    // go unchecked.
    std::vector<std::pair<std::string, std::string>> expected;  // variable, display value

    // Lets a failure report show the name of the case instead of its raw contents.
    friend void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }
};

// Register switches the register code on in the runtime; Stack switches it off, so that the scans
// run on the stack code alone.
enum class Code { Register, Stack };

// The parameter is one case with one kind of code. The 11 cases under Conversions therefore become
// 22 tests, and a new case needs no second entry for the other code.
class BothCodes : public ::testing::TestWithParam<std::tuple<LanguageCase, Code>> {};

TEST_P(BothCodes, LeaveTheExpectedValues) {
    const auto& [c, code] = GetParam();
    // A body that does not compile fails an expectation inside the constructor and leaves plc
    // without a runtime. The test still goes on from there: scan() fails its own assertion and
    // returns, and watch() answers "<no runtime>" for the variables below.
    Plc plc("PROGRAM P\nVAR\n" + c.vars + "\nEND_VAR\n" + c.body + "\nEND_PROGRAM\n");
    // Chosen before the first scan, so that all three scans run on the same code.
    plc.set_register_code(code == Code::Register);
    // Variables keep their values from one scan to the next, so a body must give the same result
    // when it is run again. That is why the counting loops start with n := 0: without it, a count
    // of 8 would read 24 after three scans.
    plc.scan(3);
    // EXPECT goes on after a mismatch, so one run reports all the wrong variables of a case.
    for (const auto& [name, value] : c.expected) EXPECT_EQ(plc.watch(name), value) << name;
}

// Test names must be unique within a suite and made of letters, digits and underscores. The suffix
// keeps the two runs of a case apart, as in TruncCutsTowardZero_Register and
// TruncCutsTowardZero_Stack; the name of the case itself must have no spaces and must not be used
// twice in one suite.
std::string case_name(const ::testing::TestParamInfo<std::tuple<LanguageCase, Code>>& info) {
    return std::get<0>(info.param).name +
           (std::get<1>(info.param) == Code::Register ? "_Register" : "_Stack");
}

// Worked values: 2.5 becomes 2 and 3.5 becomes 4, while TRUNC(-2.7) gives -2 where rounding would
// give -3. Narrowing drops multiples of the target's range: 200 - 256 = -56 as SINT, 70000 - 65536
// = 4464 as INT, 300 - 256 = 44 as USINT. A REAL outside the DINT range stops at its ends instead,
// so 3.0E9 gives 2147483647. The UINT value 40000 has the bits of the INT -25536 and must still
// convert to 40000.
INSTANTIATE_TEST_SUITE_P(
    Conversions, BothCodes,
    ::testing::Combine(
        ::testing::Values(
            // REAL to an integer rounds to the nearest, halves to the even one.
            LanguageCase{
                "RealRoundsHalvesToEven",
                "r : REAL; a : INT; b : INT; c : DINT; d : SINT; e : INT; f : DINT;",
                "r := 2.5; a := REAL_TO_INT(r); b := REAL_TO_INT(r + 1.0);"
                " c := REAL_TO_DINT(-1.5); d := REAL_TO_SINT(1.6);"
                " e := LREAL_TO_INT(-1.4); f := TO_DINT(r * 3.0);",
                {{"a", "2"}, {"b", "4"}, {"c", "-2"}, {"d", "2"}, {"e", "-1"}, {"f", "8"}}},
            LanguageCase{"TruncCutsTowardZero",
                         "r : REAL := -2.7; a : DINT; b : INT;",
                         "a := TRUNC(r); b := TRUNC_INT(-r);",
                         {{"a", "-2"}, {"b", "2"}}},
            LanguageCase{"RealSaturatesAtTheDintRange",
                         "r : REAL := 3.0E9; a : DINT; b : DINT;",
                         "a := REAL_TO_DINT(r); b := REAL_TO_DINT(-r);",
                         {{"a", "2147483647"}, {"b", "-2147483648"}}},
            // Narrower integers keep the low bits, signed ones read the top bit as the sign.
            LanguageCase{"NarrowingWraps",
                         "i : INT := 200; d : DINT := 70000; a : SINT; b : INT; c : DINT;"
                         " e : DINT; f : BYTE;",
                         "a := INT_TO_SINT(i); b := DINT_TO_INT(d); c := INT_TO_USINT(i + 100);"
                         " e := DINT_TO_UINT(-1); f := WORD_TO_BYTE(DINT_TO_WORD(d));",
                         {{"a", "-56"}, {"b", "4464"}, {"c", "44"}, {"e", "65535"}, {"f", "112"}}},
            // A UINT variable is stored as an INT: its conversions take its bits as unsigned.
            LanguageCase{"UnsignedVariablesConvertByTheirBits",
                         "x : UINT; w : WORD; d : DINT;",
                         "x := DINT_TO_UINT(40000); w := UINT_TO_WORD(x); d := UINT_TO_DINT(x);",
                         {{"w", "40000"}, {"d", "40000"}}},
            LanguageCase{"UnsignedKeepsItsRange",
                         "w : DWORD := 16#FFFFFFFF; q : DWORD; big : BOOL;",
                         "q := DWORD_TO_UDINT(w); big := DWORD_TO_UDINT(w) > 16#7FFFFFFF;",
                         {{"q", "4294967295"}, {"big", "TRUE"}}},
            // An integer made REAL divides as a REAL.
            LanguageCase{"WideningToReal",
                         "i : DINT := 7; r : REAL; s : REAL; u : REAL;",
                         "r := DINT_TO_REAL(i) / 2; s := TO_REAL(i) / 4; u := UINT_TO_LREAL(3);",
                         {{"r", "3.50"}, {"s", "1.75"}, {"u", "3.00"}}},
            LanguageCase{"TimeAsMilliseconds",
                         "t : TIME; n : DINT; r : REAL;",
                         "t := DINT_TO_TIME(250); n := TIME_TO_DINT(T#1s500ms);"
                         " r := TIME_TO_REAL(T#2s);",
                         {{"t", "250ms"}, {"n", "1500"}, {"r", "2000.00"}}},
            LanguageCase{"BooleansAndNumbers",
                         "a : BOOL; b : BOOL; c : INT; d : BOOL;",
                         "a := REAL_TO_BOOL(0.5); b := DINT_TO_BOOL(0); c := BOOL_TO_INT(TRUE);"
                         " d := TO_BOOL(16#10);",
                         {{"a", "TRUE"}, {"b", "FALSE"}, {"c", "1"}, {"d", "TRUE"}}},
            LanguageCase{"Texts",
                         "s : STRING; t : STRING; u : STRING; r : REAL; n : INT; b : BOOL;",
                         "s := BOOL_TO_STRING(TRUE); t := DINT_TO_STRING(-12);"
                         " u := CONCAT(TO_STRING(FALSE), '!'); r := STRING_TO_REAL('2.5');"
                         " n := STRING_TO_INT('42'); b := STRING_TO_BOOL('TRUE');",
                         {{"s", "'TRUE'"},
                          {"t", "'-12'"},
                          {"u", "'FALSE!'"},
                          {"r", "2.50"},
                          {"n", "42"},
                          {"b", "TRUE"}}},
            // DWORD and REAL carry the bit pattern over unchanged.
            LanguageCase{"BitPatterns",
                         "d : DWORD; r : REAL;",
                         "d := REAL_TO_DWORD(1.0); r := DWORD_TO_REAL(d);",
                         {{"d", "1065353216"}, {"r", "1.00"}}}),
        ::testing::Values(Code::Register, Code::Stack)),
    case_name);

// The winning argument is not among the last two: MAX(9, 1, 5) would give 5 and MIN(4, 2, 8, 3)
// would give 3 if only those were compared. In the loop a pass adds 3 - 2 = 1, which makes 5000,
// and the pass count is high so that even one value left over per call would pile up.
INSTANTIATE_TEST_SUITE_P(
    ManyArguments, BothCodes,
    ::testing::Combine(
        ::testing::Values(
            LanguageCase{"EveryArgumentCounts",
                         "a : DINT; b : DINT; s : STRING;",
                         "a := MAX(9, 1, 5); b := MIN(4, 2, 8, 3); s := CONCAT('a', 'b', 'c');",
                         {{"a", "9"}, {"b", "2"}, {"s", "'abc'"}}},
            // Each call left a value behind before, until the stack overflowed.
            LanguageCase{"NothingLeftOnTheStack",
                         "i : DINT; n : DINT; s : STRING;",
                         "n := 0; FOR i := 1 TO 5000 DO n := n + MAX(1, 3, 2) - MIN(5, 2, 4);"
                         " s := CONCAT('x', 'y', 'z'); END_FOR;",
                         {{"n", "5000"}, {"s", "'xyz'"}}}),
        ::testing::Values(Code::Register, Code::Stack)),
    case_name);

// With BY 3, d takes 2147483640, 2147483643 and 2147483646; the next step would leave DINT, so n4
// is 3. Several loops share d and i, and their final values come from the last loop that used
// them: d starts at -2147483648, runs once and steps by 5 to -2147483643, still inside its type,
// and i stops at 6 after adding 3 + 4 + 5 = 12. The negative zero shows as 2147483648, the sign
// bit alone. 1.0E38 * 10.0 is beyond the largest REAL and becomes inf.
INSTANTIATE_TEST_SUITE_P(
    Edges, BothCodes,
    ::testing::Combine(
        ::testing::Values(
            // +0.0 counts as larger than -0.0 (their bit patterns show which one came out).
            LanguageCase{"SignedZeros",
                         "z : REAL; nz : REAL; a : DWORD; b : DWORD; c : DWORD; d : DWORD;",
                         "nz := -z; a := REAL_TO_DWORD(MAX(nz, z)); b := REAL_TO_DWORD(MAX(z, nz));"
                         " c := REAL_TO_DWORD(MIN(z, nz)); d := REAL_TO_DWORD(MIN(nz, z));",
                         {{"a", "0"}, {"b", "0"}, {"c", "2147483648"}, {"d", "2147483648"}}},
            // The loop ends after its variable took the last value before the end of its type,
            // where one more step would wrap around; the variable keeps that value then, and
            // goes one step past the end otherwise.
            LanguageCase{"LoopsToTheEndOfTheirType",
                         "d : DINT; i : INT; b : BYTE; w : WORD; e : DINT := 2147483647;"
                         " n1 : DINT; n2 : DINT; n3 : DINT; n4 : DINT; n5 : DINT; n6 : DINT;"
                         " n7 : DINT; n8 : DINT; low : DINT := -2147483647; k : INT := 6;"
                         " n9 : DINT; dw : DWORD; top : DWORD := 16#FFFFFFFF;",
                         "n1 := 0; FOR d := 2147483640 TO 2147483647 DO n1 := n1 + 1; END_FOR;"
                         " n2 := 0; FOR i := 32760 TO 32767 DO n2 := n2 + 1; END_FOR;"
                         " n3 := 0; FOR b := 5 TO 0 BY -1 DO n3 := n3 + 1; END_FOR;"
                         " n4 := 0; FOR d := 2147483640 TO 2147483647 BY 3 DO n4 := n4 + 1;"
                         " END_FOR;"
                         " n5 := 0; FOR d := 2147483645 TO e DO n5 := n5 + 1; END_FOR;"
                         " n6 := 0; FOR w := 65530 TO 65535 DO n6 := n6 + 1; END_FOR;"
                         " n7 := 0; FOR d := -2147483647 - 1 TO low BY 5 DO n7 := n7 + 1;"
                         " END_FOR;"
                         " n8 := 0; FOR i := 1 TO k - 1 DO IF i > 2 THEN n8 := n8 + i; END_IF;"
                         " END_FOR;"
                         " n9 := 0; FOR dw := 16#FFFFFFFA TO top DO n9 := n9 + 1; END_FOR;",
                         {{"n1", "8"},
                          {"n2", "8"},
                          {"n3", "6"},
                          {"n4", "3"},
                          {"n5", "3"},
                          {"n6", "6"},
                          {"n7", "1"},
                          {"n8", "12"},
                          {"n9", "6"},
                          {"dw", "4294967295"},
                          {"d", "-2147483643"},
                          {"b", "0"},
                          {"i", "6"}}},
            LanguageCase{"LoopsInsideTheirTypeStepPastTheEnd",
                         "i : INT; n : DINT;",
                         "n := 0; FOR i := 1 TO 10 BY 4 DO n := n + i; END_FOR;",
                         {{"n", "15"}, {"i", "13"}}},
            LanguageCase{"InfinitiesAndNaN",
                         "big : REAL := 1.0E38; p : REAL; m : REAL; q : REAL;",
                         "p := big * 10.0; m := -p; q := SQRT(-1.0);",
                         {{"p", "inf"}, {"m", "-inf"}, {"q", "NaN"}}}),
        ::testing::Values(Code::Register, Code::Stack)),
    case_name);

}  // namespace
}  // namespace zq_stc::testing
