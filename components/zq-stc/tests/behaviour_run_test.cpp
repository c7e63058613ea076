// Control structures, element addressing and function-block calls, judged by what the
// compiled program does when it runs.

#include "run_support.hpp"

namespace zq_stc::testing {
namespace {

using namespace std::chrono_literals;
using zq_plc_types::PlcValue;

// Type blocks go in front of PROGRAM, then one VAR block, then the body. The closing keywords
// start on lines of their own, so neither vars nor body has to end in a newline.
std::string program(const std::string& vars, const std::string& body,
                    const std::string& types = "") {
    return types + "PROGRAM P\nVAR\n" + vars + "\nEND_VAR\n" + body + "\nEND_PROGRAM\n";
}

// One program body, written against the declarations that OneScan supplies, with the values to
// find after a single scan. Only the listed variables are checked: ForThatDoesNotStart, for
// instance, says nothing about where i ends up.
struct RunCase {
    std::string name;
    std::string body;
    std::vector<std::pair<std::string, std::string>> expected;  // variable, display value

    // GoogleTest finds this overload by argument-dependent lookup and shows the name for a failing
    // case instead of the raw bytes of the struct.
    friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

class OneScan : public ::testing::TestWithParam<RunCase> {};

// Each case compiles into a fresh Plc, so no value carries over from another one. Comparing
// display texts lets a case check a whole array or structure at once, including the elements that
// must have stayed 0.
TEST_P(OneScan, LeavesTheExpectedValues) {
    // Every case gets all of these, so a body can use them without declaring anything. The lower
    // bounds are -5 and 1, not 0, so an index used directly as an element position would hit the
    // wrong element.
    const std::string vars =
        "n : INT; i : INT; j : INT; k : INT; s : INT; x : INT;\n"
        "a : ARRAY[-5..5] OF INT;\n"
        "m : ARRAY[1..2, 1..3] OF INT;\n"
        "b : Buffer;";
    const std::string types =
        "TYPE Buffer : STRUCT data : ARRAY[1..3] OF INT; count : INT; END_STRUCT; END_TYPE\n";
    Plc plc(program(vars, GetParam().body, types));
    plc.scan();
    // The name is added to the failure text because one case runs this same assertion for several
    // variables.
    for (const auto& [name, value] : GetParam().expected) EXPECT_EQ(plc.watch(name), value) << name;
}

// A loop that runs to its end leaves the control variable one step past the last value used: 1 TO
// 3 ends with i = 4, and 1 TO 10 BY 3 visits 1, 4, 7, 10 and ends with j = 13. CONTINUE must still
// reach the increment, or i would stay at 3 for good. EXIT skips it, so j stays at 2, and it ends
// only the inner loop: n grows once in each of the three outer rounds.
INSTANTIATE_TEST_SUITE_P(
    Loops, OneScan,
    ::testing::Values(
        RunCase{"ForCountsUp",
                "n := 0; FOR i := 1 TO 3 DO n := n + 1; END_FOR;",
                {{"n", "3"}, {"i", "4"}}},
        RunCase{"ForWithNegativeStepCountsDown",
                "n := 0; FOR i := 3 TO 1 BY -1 DO n := n + 1; END_FOR;",
                {{"n", "3"}, {"i", "0"}}},
        RunCase{"ForStepSignKnownAtRunTime",
                "n := 0; s := -2; FOR i := 10 TO 1 BY s DO n := n + 1; END_FOR;\n"
                "k := 0; s := 3; FOR j := 1 TO 10 BY s DO k := k + 1; END_FOR;",
                {{"n", "5"}, {"k", "4"}, {"j", "13"}}},
        RunCase{
            "ForThatDoesNotStart", "n := 0; FOR i := 5 TO 1 DO n := n + 1; END_FOR;", {{"n", "0"}}},
        RunCase{"ContinueGoesToTheIncrement",
                "n := 0; FOR i := 1 TO 5 DO IF i = 3 THEN CONTINUE; END_IF; n := n + 1; END_FOR;",
                {{"n", "4"}, {"i", "6"}}},
        RunCase{"ExitLeavesTheInnermostLoop",
                "n := 0; FOR i := 1 TO 3 DO FOR j := 1 TO 10 DO IF j = 2 THEN EXIT; END_IF;"
                " n := n + 1; END_FOR; END_FOR;",
                {{"n", "3"}, {"i", "4"}, {"j", "2"}}},
        RunCase{"RepeatRunsUntilTrue",
                "n := 0; REPEAT n := n + 1; UNTIL n >= 3 END_REPEAT;",
                {{"n", "3"}}},
        RunCase{
            "WhileRunsWhileTrue", "n := 0; WHILE n < 7 DO n := n + 2; END_WHILE;", {{"n", "8"}}}));

// Without an ELSE, a selector that fits no label leaves n alone. LabelListWithRanges adds a
// different amount per branch so that the sum shows how often each was taken: 1, 4, 5, 6 and 9 add
// 1 each, 2 adds 100, and 0, 3, 7, 8 and 10 add 1000 each, which makes 5105.
// LabelComputedAtRunTime has s * 2 = 4 as a label, which cannot be settled from a literal.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneScan,
    ::testing::Values(RunCase{"RangeBranch",
                              "k := 3; n := 0; CASE k OF 1: n := 1; 2..4: n := 2; END_CASE;",
                              {{"n", "2"}}},
                      RunCase{"NoBranchMatches",
                              "k := 5; n := 0; CASE k OF 1: n := 1; 2..4: n := 2; END_CASE;",
                              {{"n", "0"}}},
                      RunCase{"LabelListFirst",
                              "k := 1; n := 0; CASE k OF 1, 2: n := 1; ELSE n := 9; END_CASE;",
                              {{"n", "1"}}},
                      RunCase{"LabelListSecond",
                              "k := 2; n := 0; CASE k OF 1, 2: n := 1; ELSE n := 9; END_CASE;",
                              {{"n", "1"}}},
                      RunCase{"LabelListWithRanges",
                              "n := 0; FOR k := 0 TO 10 DO CASE k OF 1, 4..6, 9: n := n + 1;"
                              " 2: n := n + 100; ELSE n := n + 1000; END_CASE; END_FOR;",
                              {{"n", "5105"}}},
                      RunCase{"LabelComputedAtRunTime",
                              "k := 4; s := 2; n := 0; CASE k OF 1, s * 2: n := 1; END_CASE;",
                              {{"n", "1"}}},
                      RunCase{"ElseBranch",
                              "k := 7; n := 0; CASE k OF 1, 2: n := 1; ELSE n := 9; END_CASE;",
                              {{"n", "9"}}}));

// Arrays display from their lower bound up, so a[-5] is the first of eleven values, and
// two-dimensional ones with the last index running fastest. In OffsetsInTwoDimensions the loops
// leave i = 2 and j = 5, so the final read m[i, j - 2] is m[2, 3], the last element, holding 1 *
// 10 + 4 = 14.
INSTANTIATE_TEST_SUITE_P(
    Elements, OneScan,
    ::testing::Values(
        RunCase{"LowerBoundsAreHonoured",
                "a[-5] := 7; a[5] := 9; x := a[-5] + a[5];",
                {{"a", "[7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9]"}, {"x", "16"}}},
        RunCase{"IndexKnownAtRunTime",
                "i := -4; a[i] := 3; x := a[i + 1];",
                {{"a", "[0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0]"}, {"x", "0"}}},
        RunCase{"TwoDimensionsRowByRow",
                "FOR i := 1 TO 2 DO FOR j := 1 TO 3 DO m[i, j] := i * 10 + j; END_FOR; END_FOR;"
                " x := m[2, 1];",
                {{"m", "[11, 12, 13, 21, 22, 23]"}, {"x", "21"}}},
        RunCase{"OffsetsInTwoDimensions",
                "FOR i := 0 TO 1 DO FOR j := 2 TO 4 DO m[i + 1, j - 1] := i * 10 + j; END_FOR;"
                " END_FOR; x := m[i, j - 2];",
                {{"m", "[2, 3, 4, 12, 13, 14]"}, {"x", "14"}}},
        RunCase{"ArrayFieldOfAStructure",
                "b.data[2] := 5; b.count := 1; x := b.data[2];",
                {{"b", "(data:=[0, 5, 0], count:=1)"}, {"x", "5"}}}));

// An index written with literal offsets reads and writes the elements that the same index,
// computed into a variable first, does, and faults where it does: inside the bounds, outside
// them and where the sum wraps around.
struct OffsetCase {
    std::string name;
    std::string index_type;  // of i
    std::string bounds;
    std::string index;  // in terms of i
    int from;           // i runs through from..to
    int to;
    int hits;                       // how many of those address an element
    // Decides what t can hold, so it has to suit the arithmetic of the index: NamedIntConstant
    // sets INT because its sum is an INT.
    std::string sum_type = "DINT";  // of the variable the index is computed into

    friend void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }
};

class OffsetIndices : public ::testing::TestWithParam<OffsetCase> {};

// Runs one source in two machines that differ only in the branch taken. Both keep their arrays
// from one k to the next, so a write that went astray at an earlier index still shows up in later
// comparisons.
TEST_P(OffsetIndices, AddressTheElementsOfTheComputedIndex) {
    const OffsetCase& c = GetParam();
    // The index text is pasted in three times: once into t and twice as a subscript. The stored k
    // * 10 + 7 differs for each k and is never 0, so an element written under the wrong index or
    // not at all cannot pass for the right one.
    const std::string source =
        "PROGRAM P\nVAR\n    a : ARRAY[" + c.bounds + "] OF DINT;\n    i : " + c.index_type +
        "; t : " + c.sum_type +
        "; k : DINT; x : DINT; folded : BOOL;\n"
        "END_VAR\nVAR CONSTANT\n    OFFSET : INT := 1;\nEND_VAR\n"
        "i := k;\nt := " +
        c.index + ";\nIF folded THEN\n    a[" + c.index + "] := k * 10 + 7;\n    x := a[" +
        c.index + "];\nELSE\n    a[t] := k * 10 + 7;\n    x := a[t];\nEND_IF;\nEND_PROGRAM\n";
    // Each index once with the offsets as written and once through t: the same element, or
    // the same fault naming the same index.
    Plc written(source);
    // folded keeps its initial FALSE here, so this machine goes through t.
    Plc computed(source);
    // Forced once before the loop and left in place for all the scans.
    written.force("folded", PlcValue::boolean(true));
    int hits = 0;
    for (int k = c.from; k <= c.to; ++k) {
        // The loop value goes in through k, a DINT, and the program's i := k converts it to the
        // type under test. That is how a BYTE i can be given 256 and more.
        written.force("k", PlcValue::dint(k));
        computed.force("k", PlcValue::dint(k));
        // Either "ok" or the text of the fault. A fault must not stop later scans: most cases
        // begin below the bounds and reach valid elements only after several faulting rounds.
        const std::string outcome = written.scan_outcome();
        EXPECT_EQ(outcome, computed.scan_outcome()) << "k = " << k;
        // Compared after faulting scans too, where both machines must have left the array in the
        // same state.
        EXPECT_EQ(written.watch("a"), computed.watch("a")) << "k = " << k;
        EXPECT_EQ(written.watch("x"), computed.watch("x")) << "k = " << k;
        if (outcome == "ok") ++hits;
    }
    // Guards against agreement for the wrong reason, such as both machines faulting at every
    // index.
    EXPECT_EQ(hits, c.hits);
}

// The ranges overrun the bounds on purpose, and hits follows from the arithmetic.
// ByteBeyondItsRange needs i from 1 to 11, which k reaches at 1..11 and, wrapped at 256, again at
// 257..267: 22 hits. DwordFromNegativeNumbers hits for k = -1, whose sum is 1, and for 0..3. In
// DintSumWrapsAround i = 1 gives -2147483648, the lower bound. RealThatRounds hits for k =
// 16777214..16777217; from 16777218 on the sum rounds to 16777220 or more, beyond the upper bound.
INSTANTIATE_TEST_SUITE_P(
    Folded, OffsetIndices,
    ::testing::Values(
        OffsetCase{"PlusOneFromOne", "DINT", "1..5", "i + 1", -3, 8, 5},
        OffsetCase{"MinusOneFromOne", "DINT", "1..5", "i - 1", -3, 8, 5},
        OffsetCase{"LiteralFirstNegativeBound", "INT", "-5..5", "3 + i", -12, 12, 11},
        OffsetCase{"OffsetsThatCancelTheBound", "DINT", "10..14", "(i + 10) - 2 + 2", -3, 8, 5},
        OffsetCase{"NegativeLiteral", "DINT", "0..4", "i + -2", -3, 8, 5},
        OffsetCase{"ByteBeyondItsRange", "BYTE", "250..260", "(i + 250) - 1", 0, 300, 22},
        OffsetCase{"DwordFromNegativeNumbers", "DWORD", "1..5", "i + 2", -5, 5, 5},
        OffsetCase{"IntSumDoesNotWrapAt16Bits", "INT", "-32768..-32765", "i + 1", 32760, 32767, 0},
        OffsetCase{"DintSumWrapsAround", "DINT", "-2147483648..-2147483644", "i + 2147483647", -3,
                   8, 5},
        OffsetCase{"ProductPlusOffset", "DINT", "1..5", "2 * i + 1", -3, 8, 3},
        // Kept as written: a REAL rounds, and a named INT constant wraps the sum at 16 bits.
        OffsetCase{"RealIndex", "REAL", "1..5", "i + 1", -3, 8, 5},
        OffsetCase{"RealThatRounds", "REAL", "16777215..16777219", "i + 1", 16777210, 16777222, 4},
        OffsetCase{"NamedIntConstant", "INT", "-32768..-32765", "i + OFFSET", 32760, 32767, 1,
                   "INT"}));

// A text held by an integer variable (the program cannot assign one; a force can put one
// there) sums as REAL, which rounds large offsets on the way.
TEST(OffsetIndices, TextInAnIntegerVariableRoundsLikeAReal) {
    // The text counts as 0, so the exact index would be 1073741825, holding 6. As a 32-bit REAL
    // that sum rounds to 1073741824, because neighbouring values are 128 apart at this size, and
    // the 5 is read.
    Plc plc(program("i : DINT; x : DINT; a : ARRAY[1073741824..1073741826] OF DINT;",
                    "a[1073741824] := 5; a[1073741825] := 6; x := a[i + 1073741825];"));
    plc.force("i", zq_plc_types::PlcValue::string("abc"));
    plc.scan();
    EXPECT_EQ(plc.watch("x"), "5");
}

// A text in an integer variable counts as 0 in sums.
TEST(OffsetIndices, TextInAnIntegerIndexCountsAsZero) {
    // With i counting as 0, the read goes to a[1] and the write to a[2], the seventh and eighth of
    // the eleven elements.
    Plc plc(program("i : INT; x : INT; a : ARRAY[-5..5] OF INT;",
                    "a[1] := 5; x := a[i + 1]; a[i + 2] := 4;"));
    plc.force("i", zq_plc_types::PlcValue::string("abc"));
    plc.scan();
    EXPECT_EQ(plc.watch("a"), "[0, 0, 0, 0, 0, 0, 5, 4, 0, 0, 0]");
    EXPECT_EQ(plc.watch("x"), "5");
}

// Covers a qualified initial value, an unqualified one and none, which gives the first name of the
// type. state copies next before next changes, so after one scan it shows Running and not Stopped.
TEST(Enumerations, VariablesHoldValueNames) {
    Plc plc(program("state : Mode := Mode.Idle; next : Mode := Running; other : Mode;",
                    "    state := next;\n    next := Mode.Stopped;",
                    "TYPE Mode : (Idle, Running, Stopped); END_TYPE\n"));
    EXPECT_EQ(plc.watch("state"), "Idle");
    plc.scan();
    EXPECT_EQ(plc.watch("state"), "Running");
    EXPECT_EQ(plc.watch("next"), "Stopped");
    EXPECT_EQ(plc.watch("other"), "Idle");
}

// IN is left out of the call and stays FALSE. The clock moves well past the preset between the
// scans, so a timer started by mistake would show both in Q and in ET.
TEST(FunctionBlocks, NamedPresetAloneDoesNotStartTheTimer) {
    Plc plc(program("t : TON; q : BOOL;", "t(PT := T#1s); q := t.Q;"));
    plc.scan();
    plc.advance(2000ms);
    plc.scan();
    EXPECT_EQ(plc.watch("q"), "FALSE");
    EXPECT_EQ(plc.watch("t.ET"), "0ms");
}

// PT is written first, so binding by position would mix up the two inputs. The scan with go still
// FALSE comes first to give TP a rising edge, and the pulse is over once exactly PT has passed.
TEST(FunctionBlocks, NamedInputsInAnyOrder) {
    Plc plc(program("t : TP; go : BOOL; q : BOOL;", "t(PT := T#1s, IN := go); q := t.Q;"));
    plc.scan();
    EXPECT_EQ(plc.watch("q"), "FALSE");
    plc.force("go", PlcValue::boolean(true));
    plc.scan();
    EXPECT_EQ(plc.watch("q"), "TRUE");
    plc.advance(1000ms);
    plc.scan();
    EXPECT_EQ(plc.watch("q"), "FALSE");
}

TEST(FunctionBlocks, OutputsBoundWithArrowsFollowTheBlock) {
    Plc plc(program("c : CTU; pulse : BOOL; count : DINT; done : BOOL;",
                    "c(CU := pulse, PV := 2, CV => count, Q => done);"));
    // Each round needs its second scan: CU has to be seen FALSE again before the next TRUE counts
    // as a new edge. Two edges bring CV to 2, which equals PV and sets Q.
    for (int i = 0; i < 2; ++i) {
        plc.force("pulse", PlcValue::boolean(true));
        plc.scan();
        plc.unforce("pulse");
        plc.scan();
    }
    EXPECT_EQ(plc.watch("count"), "2");
    EXPECT_EQ(plc.watch("done"), "TRUE");
}

// One call names its input and the other passes it by position. The scan before the first force
// shows that a signal that starts out FALSE is no falling edge, since falls must still end at 1.
// Holding sig for several scans shows that Q lasts for one scan only.
TEST(FunctionBlocks, EdgeDetectorsSeeOneScanPerEdge) {
    Plc plc(program("r : R_TRIG; f : F_TRIG; sig : BOOL; rises : INT; falls : INT;",
                    "r(CLK := sig); f(sig);\n"
                    "IF r.Q THEN rises := rises + 1; END_IF;\n"
                    "IF f.Q THEN falls := falls + 1; END_IF;"));
    plc.scan();
    plc.force("sig", PlcValue::boolean(true));
    plc.scan(3);
    plc.force("sig", PlcValue::boolean(false));
    plc.scan(2);
    EXPECT_EQ(plc.watch("rises"), "1");
    EXPECT_EQ(plc.watch("falls"), "1");
}

// The call stands between two counters: before shows that Main reached it, after that control came
// back. The RETURN inside the IF is never taken in three scans, so Helper returns by reaching its
// end.
TEST(LinkedUnits, CalledUnitRunsAndReturnsToItsCaller) {
    std::vector<NamedSource> files{
        {"main.st",
         "PROGRAM Main\nVAR before : INT; after : INT; END_VAR\n"
         "    before := before + 1;\n    Helper();\n    after := after + 1;\nEND_PROGRAM\n"},
        {"helper.st",
         "PROGRAM Helper\nVAR calls : INT; END_VAR\n"
         "    calls := calls + 1;\n    IF calls > 100 THEN RETURN; END_IF;\nEND_PROGRAM\n"},
    };
    Plc plc(compile_project(files));
    plc.scan(3);
    EXPECT_EQ(plc.watch("before"), "3");
    EXPECT_EQ(plc.watch("calls"), "3");
    EXPECT_EQ(plc.watch("after"), "3");
}

// The CASE after the call takes a slot of Main's own, so Scale's slots begin one further on.
TEST(LinkedUnits, ParametersCarryValuesInAndOut) {
    std::vector<NamedSource> files{
        {"main.st",
         "PROGRAM Main\nVAR x : INT; y : INT; END_VAR\n"
         "    x := x + 1;\n    Scale(x, factor := 3, result => y);\n"
         "    CASE x OF 1: y := y + 0; END_CASE;\nEND_PROGRAM\n"},
        {"scale.st",
         "PROGRAM Scale\nVAR_INPUT value : INT; factor : INT; END_VAR\n"
         "VAR_OUTPUT result : INT; END_VAR\n    result := value * factor;\nEND_PROGRAM\n"},
    };
    Plc plc(compile_project(files));
    // The first scan passes x = 1 and takes the CASE branch, which leaves y as it is. The second
    // passes x = 2, so y and Scale's own result both show 2 * 3 = 6.
    plc.scan(2);
    EXPECT_EQ(plc.watch("x"), "2");
    EXPECT_EQ(plc.watch("y"), "6");
    EXPECT_EQ(plc.watch("result"), "6");
}

}  // namespace
}  // namespace zq_stc::testing

namespace zq_stc::testing {
namespace {

// INT op INT wraps in 16 bits before the store converts the result to the DINT it goes into,
// whichever instruction sequence the interpreter runs.
TEST(IntegerKinds, AnIntResultStoredInADintWrapsFirst) {
    // The named constants are INT, so both operands have the same 16-bit kind: 32767 + 1 wraps to
    // -32768, and 32767 * 2 = 65534 wraps to -2. Only after that is the value widened for the DINT
    // variable.
    Plc plc(
        "PROGRAM P\nVAR CONSTANT\n    OFFSET : INT := 1;\n    TWO : INT := 2;\nEND_VAR\n"
        "VAR\n    i : INT := 32767;\n    t : DINT;\n    u : DINT;\n    v : DINT;\nEND_VAR\n"
        "t := i + OFFSET;\nu := i * TWO;\nv := i + 1;\nEND_PROGRAM\n");
    plc.scan();
    EXPECT_EQ(plc.watch("t"), "-32768");
    EXPECT_EQ(plc.watch("u"), "-2");
    EXPECT_EQ(plc.watch("v"), "32768");  // the literal 1 is a DINT: DINT arithmetic
}

}  // namespace
}  // namespace zq_stc::testing
