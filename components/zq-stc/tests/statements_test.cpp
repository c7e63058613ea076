// Statements compile to the code sequences the interpreter relies on: jump offsets relative to
// the jump itself, function-block inputs in their fixed stack order, outputs stored back.

#include "test_support.hpp"

namespace zq_stc::testing {
namespace {

// Slots: x 0, y 1, a 2, start 3, pulse 4, sig 5, t.Q 6, t.ET 7, c.Q 8, c.CV 9, r.Q 10,
// d.Q 11, d.CV 12, ud.Q 13, ud.CV 14, p 15, m 16, tof1.Q 17, tof1.ET 18.
std::string program_with(const std::string& body) {
    // Bodies share this one set of declarations, and the expected operands are plain slot numbers,
    // so inserting or reordering a variable shifts operands throughout the suites. Standard
    // instances take a slot per listed output: t fills 6 and 7, which puts c at 8. The declared
    // variables end at slot 18, so the hidden slots that a statement needs, such as a CASE
    // selector or index-check offsets, start at 19. A variable appended at the end would move
    // those as well.
    return "TYPE Point : STRUCT x : INT; y : INT; END_STRUCT; END_TYPE\n"
           "PROGRAM P\n"
           "VAR\n"
           "    x : DINT; y : DINT;\n"
           "    a : ARRAY[0..9] OF INT;\n"
           "    start : BOOL; pulse : BOOL; sig : BOOL;\n"
           "    t : TON; c : CTU; r : R_TRIG; d : CTD; ud : CTUD;\n"
           "    p : Point;\n"
           "    m : ARRAY[1..2, 1..3] OF INT;\n"
           "    tof1 : TOF;\n"
           "END_VAR\n" +
           body + "\nEND_PROGRAM\n";
}

// Pairs a statement body with the complete sequence it must produce. An empty sequence is a valid
// expectation too: the body then compiles without error but emits nothing, as EXIT and CONTINUE do
// outside a loop.
struct StmtCase {
    std::string body;
    std::vector<Instruction> code;  // without the final Halt

    // GoogleTest finds this friend through argument-dependent lookup and prints the parameter with
    // it. The text passes through case_name because it ends up in test names: "a[2] := 7;" becomes
    // "a_2_ := 7_".
    friend void PrintTo(const StmtCase& c, std::ostream* os) { *os << case_name(c.body); }
};

class Statements : public ::testing::TestWithParam<StmtCase> {};

// The comparison is exact, so an extra, missing or reordered instruction fails a case even when
// the resulting program would behave the same.
TEST_P(Statements, CompileToCode) {
    auto module = generate_ok(program_with(GetParam().body));
    // On a failed compilation generate_ok records the failure and returns an empty module.
    // Stopping here keeps back() and end() - 1 below from being applied to an empty vector.
    ASSERT_FALSE(module.instructions.empty());
    EXPECT_EQ(module.instructions.back(), op(Opcode::Halt));
    // Drops the Halt just checked, so the cases need not repeat it. A jump to the end of a body
    // therefore targets the index just past the listed code, which is where that Halt stands.
    std::vector<Instruction> code(module.instructions.begin(), module.instructions.end() - 1);
    EXPECT_EQ(code, GetParam().code);
}

// Short form for the conditional jump, taken when the tested value is false. Its operand is added
// to the jump's own index: at index 1, op(J, 3) leads to index 4.
constexpr auto J = Opcode::JumpIfFalse;

// Arrays and structures are changed by load, modify and store back: the whole value is loaded, one
// element or field replaced, and the result written to the same slot, so the final StoreVar is
// essential. For an array element the array and index are pushed before the value; for a field the
// value comes before the structure. With x = 2 and y = 3, m[x, y] reads offset 2 for the column
// and 1 for the row, giving 1*3 + 2 = 5, the same element the literal form m[2, 3] computes while
// compiling.
INSTANTIATE_TEST_SUITE_P(
    Assignments, Statements,
    ::testing::Values(
        StmtCase{"x := 5;", {op(Opcode::PushDint, 5), op(Opcode::StoreVar, 0)}},
        StmtCase{"%QX0.1 := TRUE;", {op(Opcode::PushBool, 1), op(Opcode::StoreIo, 0x21000001)}},
        StmtCase{"a[2] := 7;",
                 {op(Opcode::LoadVar, 2), op(Opcode::PushDint, 2), op(Opcode::PushDint, 7),
                  op(Opcode::StoreArrayIndex, 0), op(Opcode::StoreVar, 2)}},
        StmtCase{"p.y := x;",
                 {op(Opcode::LoadVar, 0), op(Opcode::LoadVar, 15), op(Opcode::StoreStructField, 1),
                  op(Opcode::StoreVar, 15)}},
        // SEL(start, x AND NOT 8, x OR 8): bit 3 set or cleared, the others kept.
        StmtCase{"x.3 := start;",
                 {op(Opcode::LoadVar, 3), op(Opcode::LoadVar, 0), op(Opcode::PushDint, ~8),
                  op(Opcode::And), op(Opcode::LoadVar, 0), op(Opcode::PushDint, 8), op(Opcode::Or),
                  op(Opcode::Sel, 3), op(Opcode::StoreVar, 0)}},
        // Outputs of standard instances take no assignment.
        StmtCase{"t.Q := TRUE;", {}},
        // Lower bounds 1 and 1, three columns: m[2, 3] is element (2-1)*3 + (3-1) = 5.
        StmtCase{"m[2, 3] := 9;",
                 {op(Opcode::LoadVar, 16), op(Opcode::PushDint, 5), op(Opcode::PushDint, 9),
                  op(Opcode::StoreArrayIndex, 0), op(Opcode::StoreVar, 16)}},
        // Each index is checked against its own dimension by reading its offset from the
        // hidden offsets of that dimension (slot 19: three columns, 20: two rows), the
        // column first.
        StmtCase{"x := m[x, y];",
                 {op(Opcode::LoadVar, 16), op(Opcode::LoadVar, 19), op(Opcode::LoadVar, 1),
                  op(Opcode::PushDint, 1), op(Opcode::Sub), op(Opcode::LoadArrayIndex, 1),
                  op(Opcode::LoadVar, 20), op(Opcode::LoadVar, 0), op(Opcode::PushDint, 1),
                  op(Opcode::Sub), op(Opcode::LoadArrayIndex, 2), op(Opcode::PushDint, 3),
                  op(Opcode::Mul), op(Opcode::Add), op(Opcode::LoadArrayIndex, 0),
                  op(Opcode::StoreVar, 0)}},
        // Literal offsets fold into the lower bounds: (y - 1 - 1) + (x + 1 - 1) * 3.
        StmtCase{"x := m[x + 1, y - 1];",
                 {op(Opcode::LoadVar, 16), op(Opcode::LoadVar, 19), op(Opcode::LoadVar, 1),
                  op(Opcode::PushDint, 2), op(Opcode::Sub), op(Opcode::LoadArrayIndex, 1),
                  op(Opcode::LoadVar, 20), op(Opcode::LoadVar, 0), op(Opcode::LoadArrayIndex, 2),
                  op(Opcode::PushDint, 3), op(Opcode::Mul), op(Opcode::Add),
                  op(Opcode::LoadArrayIndex, 0), op(Opcode::StoreVar, 0)}},
        StmtCase{"m[x + 1, 1 + y] := 9;",
                 {op(Opcode::LoadVar, 16), op(Opcode::LoadVar, 19), op(Opcode::LoadVar, 1),
                  op(Opcode::LoadArrayIndex, 1), op(Opcode::LoadVar, 20), op(Opcode::LoadVar, 0),
                  op(Opcode::LoadArrayIndex, 2), op(Opcode::PushDint, 3), op(Opcode::Mul),
                  op(Opcode::Add), op(Opcode::PushDint, 9), op(Opcode::StoreArrayIndex, 0),
                  op(Opcode::StoreVar, 16)}}));

// Each branch ends in a Jump past the whole statement, even the last one without an ELSE, where it
// is Jump 1 to the next instruction. In the ELSIF and ELSE case, J at index 1 goes to 1+4 = 5, the
// second condition, and the Jumps at 4 and 9 both reach 12, the end. CASE labels that are not last
// need the opposite sense: for "1, 3..4" the test is Ne, so J at index 5 is taken on a match and
// lands at 14, the branch body.
INSTANTIATE_TEST_SUITE_P(
    Selection, Statements,
    ::testing::Values(
        StmtCase{
            "IF start THEN x := 1; END_IF;",
            {op(Opcode::LoadVar, 3), op(J, 3), op(Opcode::PushDint, 1), op(Opcode::StoreVar, 0)}},
        StmtCase{"IF start THEN x := 1; ELSIF pulse THEN x := 2; ELSE x := 3; END_IF;",
                 {op(Opcode::LoadVar, 3), op(J, 4), op(Opcode::PushDint, 1),
                  op(Opcode::StoreVar, 0), op(Opcode::Jump, 8), op(Opcode::LoadVar, 4), op(J, 4),
                  op(Opcode::PushDint, 2), op(Opcode::StoreVar, 0), op(Opcode::Jump, 3),
                  op(Opcode::PushDint, 3), op(Opcode::StoreVar, 0)}},
        StmtCase{"IF start THEN x := 1; ELSIF pulse THEN x := 2; END_IF;",
                 {op(Opcode::LoadVar, 3), op(J, 4), op(Opcode::PushDint, 1),
                  op(Opcode::StoreVar, 0), op(Opcode::Jump, 6), op(Opcode::LoadVar, 4), op(J, 4),
                  op(Opcode::PushDint, 2), op(Opcode::StoreVar, 0), op(Opcode::Jump, 1)}},
        // The selector goes to a hidden slot (19); one J for a value, two for a range.
        StmtCase{"CASE x OF 1: y := 1; 2..4: y := 2; END_CASE;",
                 {op(Opcode::LoadVar, 0),
                  op(Opcode::StoreVar, 19),
                  op(Opcode::LoadVar, 19),
                  op(Opcode::PushDint, 1),
                  op(Opcode::Eq),
                  op(J, 4),
                  op(Opcode::PushDint, 1),
                  op(Opcode::StoreVar, 1),
                  op(Opcode::Jump, 12),
                  op(Opcode::LoadVar, 19),
                  op(Opcode::PushDint, 2),
                  op(Opcode::Ge),
                  op(J, 8),
                  op(Opcode::LoadVar, 19),
                  op(Opcode::PushDint, 4),
                  op(Opcode::Le),
                  op(J, 4),
                  op(Opcode::PushDint, 2),
                  op(Opcode::StoreVar, 1),
                  op(Opcode::Jump, 1)}},
        // Several labels: a match jumps into the branch, only the last label's tests lead on.
        StmtCase{"CASE x OF 1, 3..4: y := 1; ELSE y := 0; END_CASE;",
                 {op(Opcode::LoadVar, 0), op(Opcode::StoreVar, 19), op(Opcode::LoadVar, 19),
                  op(Opcode::PushDint, 1), op(Opcode::Ne), op(J, 9), op(Opcode::LoadVar, 19),
                  op(Opcode::PushDint, 3), op(Opcode::Ge), op(J, 8), op(Opcode::LoadVar, 19),
                  op(Opcode::PushDint, 4), op(Opcode::Le), op(J, 4), op(Opcode::PushDint, 1),
                  op(Opcode::StoreVar, 1), op(Opcode::Jump, 3), op(Opcode::PushDint, 0),
                  op(Opcode::StoreVar, 1)}},
        StmtCase{"CASE x OF 3..4, 1: y := 1; END_CASE;",
                 {op(Opcode::LoadVar, 0), op(Opcode::StoreVar, 19), op(Opcode::LoadVar, 19),
                  op(Opcode::PushDint, 3), op(Opcode::Ge), op(J, 6), op(Opcode::LoadVar, 19),
                  op(Opcode::PushDint, 4), op(Opcode::Le), op(J, 2), op(Opcode::Jump, 5),
                  op(Opcode::LoadVar, 19), op(Opcode::PushDint, 1), op(Opcode::Eq), op(J, 4),
                  op(Opcode::PushDint, 1), op(Opcode::StoreVar, 1), op(Opcode::Jump, 1)}},
        // A label computed at run time may fail, so every label of its branch is tested.
        StmtCase{"CASE x OF 1, y / 2: y := 1; END_CASE;",
                 {op(Opcode::LoadVar, 0), op(Opcode::StoreVar, 19), op(Opcode::LoadVar, 19),
                  op(Opcode::PushDint, 1), op(Opcode::Eq), op(Opcode::LoadVar, 19),
                  op(Opcode::LoadVar, 1), op(Opcode::PushDint, 2), op(Opcode::Div), op(Opcode::Eq),
                  op(Opcode::Or), op(J, 4), op(Opcode::PushDint, 1), op(Opcode::StoreVar, 1),
                  op(Opcode::Jump, 1)}}));

// A FOR loop tests before its first pass and jumps back to the test, not to the initial
// assignment: Jump -10 at index 12 returns to 2, and 1 TO 3 leaves x at 4. With a run-time step
// the sign check at index 2 is inside the loop, and a step of 0 takes the v <= end test. In WHILE,
// EXIT goes from 2 to 5, past the loop, and CONTINUE from 3 to 0, the condition. In REPEAT,
// CONTINUE goes forward to the UNTIL test at 5, so the condition is still evaluated.
INSTANTIATE_TEST_SUITE_P(
    Loops, Statements,
    ::testing::Values(
        StmtCase{"FOR x := 1 TO 3 DO y := x; END_FOR;",
                 {op(Opcode::PushDint, 1), op(Opcode::StoreVar, 0), op(Opcode::LoadVar, 0),
                  op(Opcode::PushDint, 3), op(Opcode::Le), op(J, 8), op(Opcode::LoadVar, 0),
                  op(Opcode::StoreVar, 1), op(Opcode::LoadVar, 0), op(Opcode::PushInt, 1),
                  op(Opcode::Add), op(Opcode::StoreVar, 0), op(Opcode::Jump, -10)}},
        // A negative step counts down: the test is v >= end.
        StmtCase{"FOR x := 3 TO 1 BY -1 DO END_FOR;",
                 {op(Opcode::PushDint, 3), op(Opcode::StoreVar, 0), op(Opcode::LoadVar, 0),
                  op(Opcode::PushDint, 1), op(Opcode::Ge), op(J, 7), op(Opcode::LoadVar, 0),
                  op(Opcode::PushDint, 1), op(Opcode::Neg), op(Opcode::Add),
                  op(Opcode::StoreVar, 0), op(Opcode::Jump, -9)}},
        // A step known only at run time chooses the test on every pass.
        StmtCase{"FOR x := 0 TO 9 BY y DO END_FOR;",
                 {op(Opcode::PushDint, 0), op(Opcode::StoreVar, 0), op(Opcode::LoadVar, 1),
                  op(Opcode::PushDint, 0), op(Opcode::Lt), op(J, 5), op(Opcode::LoadVar, 0),
                  op(Opcode::PushDint, 9), op(Opcode::Ge), op(Opcode::Jump, 4),
                  op(Opcode::LoadVar, 0), op(Opcode::PushDint, 9), op(Opcode::Le), op(J, 6),
                  op(Opcode::LoadVar, 0), op(Opcode::LoadVar, 1), op(Opcode::Add),
                  op(Opcode::StoreVar, 0), op(Opcode::Jump, -16)}},
        StmtCase{"WHILE start DO EXIT; CONTINUE; END_WHILE;",
                 {op(Opcode::LoadVar, 3), op(J, 4), op(Opcode::Jump, 3), op(Opcode::Jump, -3),
                  op(Opcode::Jump, -4)}},
        StmtCase{"REPEAT x := x + 1; CONTINUE; UNTIL x >= 3 END_REPEAT;",
                 {op(Opcode::LoadVar, 0), op(Opcode::PushDint, 1), op(Opcode::Add),
                  op(Opcode::StoreVar, 0), op(Opcode::Jump, 1), op(Opcode::LoadVar, 0),
                  op(Opcode::PushDint, 3), op(Opcode::Ge), op(J, -8)}},
        StmtCase{"EXIT; CONTINUE;", {}}, StmtCase{"RETURN;", {op(Opcode::Return)}}));

// Inputs are pushed in an order fixed per block, whatever order the call names them in: a timer
// gets PT, then IN, so IN is on top. An input left out is pushed as FALSE or zero time, which
// keeps the stack depth constant. The call operand numbers the instances within a family: t and
// tof1 are timers 0 and 1, while c, d and ud are counters 0, 1 and 2. After the call Q is stored
// first, then ET or CV. For CallPou the operand is instead an index into the module's name
// constants.
INSTANTIATE_TEST_SUITE_P(
    Calls, Statements,
    ::testing::Values(
        StmtCase{"t(IN := start, PT := T#5s);",
                 {op(Opcode::PushTime, 5000), op(Opcode::LoadVar, 3), op(Opcode::TonCall, 0),
                  op(Opcode::StoreVar, 6), op(Opcode::StoreVar, 7)}},
        StmtCase{"t(start);",
                 {op(Opcode::PushTime, 0), op(Opcode::LoadVar, 3), op(Opcode::TonCall, 0),
                  op(Opcode::StoreVar, 6), op(Opcode::StoreVar, 7)}},
        StmtCase{"t(start, T#1s);",
                 {op(Opcode::PushTime, 1000), op(Opcode::LoadVar, 3), op(Opcode::TonCall, 0),
                  op(Opcode::StoreVar, 6), op(Opcode::StoreVar, 7)}},
        // A named argument binds by its name: PT alone presets the timer, IN stays FALSE.
        StmtCase{"t(PT := T#5s);",
                 {op(Opcode::PushTime, 5000), op(Opcode::PushBool, 0), op(Opcode::TonCall, 0),
                  op(Opcode::StoreVar, 6), op(Opcode::StoreVar, 7)}},
        StmtCase{"tof1(PT := T#2s, IN := sig);",
                 {op(Opcode::PushTime, 2000), op(Opcode::LoadVar, 5), op(Opcode::TofCall, 1),
                  op(Opcode::StoreVar, 17), op(Opcode::StoreVar, 18)}},
        StmtCase{"c(CU := pulse, PV := 10);",
                 {op(Opcode::PushDint, 10), op(Opcode::PushBool, 0), op(Opcode::LoadVar, 4),
                  op(Opcode::CtuCall, 0), op(Opcode::StoreVar, 8), op(Opcode::StoreVar, 9)}},
        StmtCase{"d(CD := pulse, LD := start, PV := 2);",
                 {op(Opcode::PushDint, 2), op(Opcode::LoadVar, 3), op(Opcode::LoadVar, 4),
                  op(Opcode::CtdCall, 1), op(Opcode::StoreVar, 11), op(Opcode::StoreVar, 12)}},
        StmtCase{"ud(CU := pulse, CD := sig, R := start, LD := FALSE, PV := 5);",
                 {op(Opcode::PushDint, 5), op(Opcode::PushBool, 0), op(Opcode::LoadVar, 5),
                  op(Opcode::LoadVar, 3), op(Opcode::LoadVar, 4), op(Opcode::CtudCall, 2),
                  op(Opcode::StoreVar, 13), op(Opcode::StoreVar, 14)}},
        StmtCase{"r(CLK := sig);",
                 {op(Opcode::LoadVar, 5), op(Opcode::RTrigCall, 0), op(Opcode::StoreVar, 10)}},
        StmtCase{"r(sig);",
                 {op(Opcode::LoadVar, 5), op(Opcode::RTrigCall, 0), op(Opcode::StoreVar, 10)}},
        StmtCase{"r();",
                 {op(Opcode::PushBool, 0), op(Opcode::RTrigCall, 0), op(Opcode::StoreVar, 10)}},
        // Outputs named with => are copied out after the call.
        StmtCase{"t(IN := start, PT := T#1s, Q => x, ET => p.y);",
                 {op(Opcode::PushTime, 1000), op(Opcode::LoadVar, 3), op(Opcode::TonCall, 0),
                  op(Opcode::StoreVar, 6), op(Opcode::StoreVar, 7), op(Opcode::LoadVar, 6),
                  op(Opcode::StoreVar, 0), op(Opcode::LoadVar, 7), op(Opcode::LoadVar, 15),
                  op(Opcode::StoreStructField, 1), op(Opcode::StoreVar, 15)}},
        StmtCase{"t(start, T#2s, Q => x);",
                 {op(Opcode::PushTime, 2000), op(Opcode::LoadVar, 3), op(Opcode::TonCall, 0),
                  op(Opcode::StoreVar, 6), op(Opcode::StoreVar, 7), op(Opcode::LoadVar, 6),
                  op(Opcode::StoreVar, 0)}},
        StmtCase{"r(CLK := sig, Q => x);",
                 {op(Opcode::LoadVar, 5), op(Opcode::RTrigCall, 0), op(Opcode::StoreVar, 10),
                  op(Opcode::LoadVar, 10), op(Opcode::StoreVar, 0)}},
        StmtCase{"Sub(1, 2);",
                 {op(Opcode::PushDint, 1), op(Opcode::PushDint, 2), op(Opcode::CallPou, 0)}},
        StmtCase{"inst(x := 1);", {op(Opcode::PushDint, 1), op(Opcode::CallPou, 0)}}));

// The counterpart of StmtCase for bodies that must be refused. One body may hold several faulty
// statements, so that a case can show that generation continues after the first error.
struct FailingCase {
    std::string body;
    // Message texts in the order they are reported. Only the text is compared here; severity and
    // position are dropped by generate_errors.
    std::vector<std::string> errors;

    friend void PrintTo(const FailingCase& c, std::ostream* os) { *os << case_name(c.body); }
};

class FailingStatements : public ::testing::TestWithParam<FailingCase> {};

// A text that fails to parse yields an empty list, so it cannot pass for an expected code
// generation error. Comparing the whole vector also catches a follow-up error reported a second
// time for the same mistake.
TEST_P(FailingStatements, ReportEveryErrorAndKeepGoing) {
    EXPECT_EQ(generate_errors(program_with(GetParam().body)), GetParam().errors);
}

// An unknown name used as an assignment target is reported with "in assignment", one that is read
// without it. The value is handled before the target, so "ghost2 := Bar();" names Bar first and
// ghost2 second. A path is reported once, at its first unknown part: "ghost.a.b" gives a single
// message about ghost, and "p.x.y" names the field y on 'p.x'. Bit limits follow the width of the
// addressed type, so 16 is already too high for the INT p.x while a DINT goes up to 31.
INSTANTIATE_TEST_SUITE_P(
    Errors, FailingStatements,
    ::testing::Values(
        FailingCase{"ghost := 1;", {"Unknown variable 'ghost' in assignment"}},
        FailingCase{"ghost[1] := 1;", {"Unknown variable 'ghost'"}},
        FailingCase{"t.ET[1] := 1;", {"Unknown variable '?' in assignment"}},
        FailingCase{"p.z := 1; p.x.y := 2; a[1].x := 3;",
                    {"Unknown field 'z' on variable 'p'", "Unknown field 'y' on variable 'p.x'",
                     "Unknown field 'x' on variable 'a[1]'"}},
        FailingCase{"x := ghost.a.b; ghost[1].c := 2;",
                    {"Unknown variable 'ghost'", "Unknown variable 'ghost' in assignment"}},
        FailingCase{"x.32 := TRUE; p.x.16 := TRUE; a.0 := FALSE;",
                    {"Bit 32 is out of range for DINT 'x' (bits 0 to 31)",
                     "Bit 16 is out of range for INT 'p.x' (bits 0 to 15)",
                     "'a' has no bits to address: it is no integer or bit-string "
                     "variable"}},
        FailingCase{"FOR ghost := 1 TO 2 DO END_FOR;", {"Unknown variable 'ghost'"}},
        FailingCase{"t(IN := start, CV => x); c(CU := pulse, ET => y, Q => ghost);",
                    {"Unknown output 'CV' of 't'", "Unknown output 'ET' of 'c'",
                     "Unknown variable 'ghost' in assignment"}},
        FailingCase{"x := Foo(1); y := ghost; ghost2 := Bar();",
                    {"Unknown function 'Foo'", "Unknown variable 'ghost'", "Unknown function 'Bar'",
                     "Unknown variable 'ghost2' in assignment"}}));

// String literals and the names of called units share one table, and a repeated entry reuses its
// index. This matters when reading the expected CallPou operands, which index that table.
TEST(Statements, StringConstantsAreInternedOnce) {
    auto module = generate_ok(program_with("Sub('a'); Sub('b'); Sub('a');"));
    // The order shows that arguments are generated before the callee's name is entered: 'a' gets
    // index 0, Sub 1 and 'b' 2. The third call adds nothing.
    EXPECT_EQ(module.name_constants, (std::vector<std::string>{"a", "Sub", "b"}));
}

// Selector slots are allocated per CASE statement and not shared, even between two statements that
// follow each other and are never active together.
TEST(Statements, EveryCaseHasItsOwnSelectorSlot) {
    auto module =
        generate_ok(program_with("CASE x OF 1: y := 1; END_CASE;\n"
                                 "CASE y OF 2: x := 2; END_CASE;"));
    // The 19 declared slots plus one selector for each of the two statements make 21. This is an
    // assertion rather than an expectation because the lines below index slots 19 and 20.
    ASSERT_EQ(module.variable_slots.size(), 21u);
    // Both hidden slots carry the same name, so a slot name is not unique within a module and only
    // the index tells the two apart.
    EXPECT_EQ(module.variable_slots[19].name, "_case_sel");
    EXPECT_EQ(module.variable_slots[20].name, "_case_sel");
}

}  // namespace
}  // namespace zq_stc::testing
