// Assignments between types that no conversion joins are errors naming both types, at the
// value; those a store converts still compile. Every diagnostic stands at its own place:
// lines from 1, columns counted in characters from 0 (as the editor reads them).

#include "test_support.hpp"

namespace zq_stc::testing {
namespace {

// Here the declarations supply pairs of equal type, p and q, names and more, so that whole
// structures and arrays can be copied, and one variable for each kind of type to be mixed. Slot
// numbers play no part in these tests, so the order may change freely.
std::string program_with(const std::string& body) {
    return "TYPE Point : STRUCT x : INT; label : STRING; END_STRUCT;\n"
           "    Mode : (Idle, Busy); END_TYPE\n"
           "PROGRAM P\n"
           "VAR\n"
           "    n : INT; d : DINT; u : UDINT; r : REAL; b : BOOL; w : WORD; t : TIME;\n"
           "    s : STRING; s10 : STRING[10]; p : Point; q : Point; mode : Mode;\n"
           "    names : ARRAY[1..3] OF STRING; more : ARRAY[1..3] OF STRING;\n"
           "END_VAR\n" +
           body + "\nEND_PROGRAM\n";
}

// A single assignment with its expected outcome. The body should contain one mistake at most,
// since a refusal is compared with a list of exactly one message.
struct AssignCase {
    std::string body;
    std::string error;  // empty: it compiles

    friend void PrintTo(const AssignCase& c, std::ostream* os) { *os << case_name(c.body); }
};

class Assignments : public ::testing::TestWithParam<AssignCase> {};

TEST_P(Assignments, CompileOrNameBothTypes) {
    const AssignCase& c = GetParam();
    // Only success counts in this branch: generate_ok reports a failure itself, so the returned
    // module can be discarded.
    if (c.error.empty()) {
        (void)generate_ok(program_with(c.body));
    } else {
        EXPECT_EQ(generate_errors(program_with(c.body)), std::vector<std::string>{c.error});
    }
}

// Messages give the value's type first, then the target's. An expression is named by its computed
// type, which may be wider than its operands: n + 1 is DINT though n is INT, REAL_TO_INT counts as
// DINT, and MAX of three integer literals as REAL. An enumeration takes no plain number, so "mode
// := 1" is refused while its named values are accepted.
INSTANTIATE_TEST_SUITE_P(
    Refused, Assignments,
    ::testing::Values(AssignCase{"n := s;", "Cannot assign STRING to INT 'n'"},
                      AssignCase{"s := 1.5;", "Cannot assign REAL to STRING 's'"},
                      AssignCase{"s10 := n + 1;", "Cannot assign DINT to STRING 's10'"},
                      AssignCase{"b := p.label;", "Cannot assign STRING to BOOL 'b'"},
                      AssignCase{"p.label := TRUE;", "Cannot assign BOOL to STRING 'p.label'"},
                      AssignCase{"names[2] := T#1s;", "Cannot assign TIME to STRING 'names[...]'"},
                      AssignCase{"r := CONCAT(s, 'x');", "Cannot assign STRING to REAL 'r'"},
                      AssignCase{"s := REAL_TO_INT(r);", "Cannot assign DINT to STRING 's'"},
                      AssignCase{"s := MAX(1, 2, 3);", "Cannot assign REAL to STRING 's'"},
                      AssignCase{"n := names;", "Cannot assign ARRAY to INT 'n'"},
                      AssignCase{"p := 5;", "Cannot assign DINT to Point 'p'"},
                      AssignCase{"names := p;", "Cannot assign Point to ARRAY 'names'"},
                      AssignCase{"mode := 1;", "Cannot assign DINT to Mode 'mode'"},
                      AssignCase{"s := p;", "Cannot assign Point to STRING 's'"},
                      AssignCase{"n := SEL(b, s, 'x');", "Cannot assign STRING to INT 'n'"},
                      AssignCase{"s := LIMIT(0, n, 9);", "Cannot assign DINT to STRING 's'"}));

// Widening, and the conversions a store has always made between numbers.
INSTANTIATE_TEST_SUITE_P(
    Accepted, Assignments,
    ::testing::Values(AssignCase{"d := n;", ""}, AssignCase{"r := n;", ""},
                      AssignCase{"u := w;", ""}, AssignCase{"n := d;", ""},
                      AssignCase{"s := s10;", ""}, AssignCase{"s := INT_TO_STRING(n);", ""},
                      AssignCase{"names[1] := p.label;", ""}, AssignCase{"n := LEN(s);", ""},
                      AssignCase{"b := s = 'x';", ""}, AssignCase{"q := p;", ""},
                      AssignCase{"more := names;", ""}, AssignCase{"mode := Busy;", ""},
                      AssignCase{"mode := Mode.Idle;", ""}, AssignCase{"s := SEL(b, s, 'x');", ""},
                      AssignCase{"n := MUX(d, 1, n, 3);", ""}));

// Holds a complete program text rather than a body, because the expected line numbers count from
// the first line of that text.
struct PositionCase {
    std::string text;
    // An empty message means that the wording is not checked; severity, range and source still
    // are.
    Diagnostic expected;  // the first diagnostic

    friend void PrintTo(const PositionCase& c, std::ostream* os) { *os << case_name(c.text); }
};

class Positions : public ::testing::TestWithParam<PositionCase> {};

// Unlike the suites above, this runs compile, so that parser, analysis and code generation
// diagnostics can all appear. Only the first diagnostic is compared; later ones may follow.
TEST_P(Positions, AreTheDiagnosedText) {
    CompileOutput out = compile(GetParam().text);
    ASSERT_FALSE(out.diagnostics.empty());
    Diagnostic first = out.diagnostics.front();
    // Works on a copy. Blanking its message when none is expected lets a single comparison cover
    // the remaining fields.
    first.message = GetParam().expected.message.empty() ? "" : first.message;
    EXPECT_EQ(first, GetParam().expected);
}

const std::string header = "PROGRAM P\nVAR n : INT; s : STRING; END_VAR\n";

// The numbers are line, column, end line and end column, with the end column exclusive: in "    n
// := 1 + ghost;" the name covers columns 13 to 17 and the range is 13 to 18. A missing token gives
// an empty range right after the preceding text, such as 6 to 6 behind "n := 1". An unknown
// function is marked over the whole call, arguments included.
INSTANTIATE_TEST_SUITE_P(
    Diagnostics, Positions,
    ::testing::Values(
        // Syntax errors at the token the parser stopped on, or where a missing one belongs.
        PositionCase{header + "    n := 1;\n    IF n > THEN n := 2; END_IF;\nEND_PROGRAM\n",
                     {"error", "", 4, 11, 4, 15, "parser"}},
        PositionCase{header + "n := 1\nn := 2;\nEND_PROGRAM\n",
                     {"error", "", 3, 6, 3, 6, "parser"}},
        PositionCase{"PROGRAM P\nVAR\n  x : INT\nEND_VAR\nEND_PROGRAM\n",
                     {"error", "", 3, 9, 3, 9, "parser"}},
        // Analysis and code generation at the name or value they are about.
        PositionCase{header + "    n := 1 + ghost;\nEND_PROGRAM\n",
                     {"error", "", 3, 13, 3, 18, "analysis"}},
        PositionCase{header + "    n := n + s;\n    n := s;\nEND_PROGRAM\n",
                     {"error", "Cannot assign STRING to INT 'n'", 4, 9, 4, 10, "codegen"}},
        PositionCase{header + "  n := Nope(1);\nEND_PROGRAM\n",
                     {"error", "", 3, 7, 3, 14, "codegen"}},
        PositionCase{"PROGRAM P\nVAR\n    day : DATE;\nEND_VAR\nEND_PROGRAM\n",
                     {"error", "The type DATE of 'day' is not supported", 3, 10, 3, 14, "codegen"}},
        PositionCase{"PROGRAM P\nVAR\n    s : STRING := 5;\nEND_VAR\nEND_PROGRAM\n",
                     {"error", "Cannot assign DINT to STRING 's'", 3, 18, 3, 19, "codegen"}},
        PositionCase{"PROGRAM P\nVAR\n    t : TIME;\nEND_VAR\n    t := TIME_TO_STRING(t);\n"
                     "END_PROGRAM\n",
                     {"error", "", 5, 9, 5, 26, "codegen"}}));

}  // namespace
}  // namespace zq_stc::testing
