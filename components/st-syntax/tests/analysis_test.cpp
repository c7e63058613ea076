/*
 * Runs small Structured Text units through parse_unit and analyze, then compares the complete,
 * ordered list of findings, so an extra, missing or reordered finding fails the test. The findings
 * helper turns a diagnostic into one string with its severity, message and the source text under
 * its span. Where a test needs declared types, parse_type_blocks supplies them and they are passed
 * in beside the unit.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <st_syntax/analysis.hpp>
#include <st_syntax/parser.hpp>
#include <st_syntax/type_blocks.hpp>

#include <string>
#include <vector>

namespace st_syntax {
namespace {

// Each finding as "severity: message @ spanned text".
std::vector<std::string> findings(const std::string& text,
                                  const std::vector<TypeDecl>& types = {}) {
    auto unit = parse_unit(text);
    EXPECT_TRUE(unit) << (unit ? "" : unit.error().display());
    // EXPECT_TRUE only records the failure, so this return keeps the code below from dereferencing
    // a unit that holds an error.
    if (!unit) return {};
    std::vector<std::string> out;
    for (const Diagnostic& d : analyze(*unit, {.types = types})) {
        // Spans are half-open byte ranges, so end minus start is the length.
        out.push_back(fmt::format("{}: {} @ {}", severity_name(d.severity), d.message,
                                  text.substr(d.span.start, d.span.end - d.span.start)));
    }
    return out;
}

using Findings = std::vector<std::string>;

// Reads, writes and the base of an index are all checked, and w[1] reports just w. The undeclared
// v in v.f yields no finding, because a member base may name an enumeration type.
TEST(Analysis, UndeclaredPlainNamesAreErrors) {
    EXPECT_EQ(findings("PROGRAM P VAR x : INT; END_VAR\n"
                       "  x := y + 1;\n"
                       "  z := x;\n"
                       "  IF w[1] > 0 THEN x := v.f; END_IF;\n"
                       "END_PROGRAM"),
              (Findings{"error: undeclared variable 'y' @ y", "error: undeclared variable 'z' @ z",
                        "error: undeclared variable 'w' @ w"}));
}

TEST(Analysis, UndeclaredForCounterIsAnError) {
    EXPECT_EQ(findings("PROGRAM P VAR s : INT; END_VAR\n"
                       "  FOR i := 1 TO 3 DO s := s + 1; END_FOR;\n"
                       "END_PROGRAM"),
              (Findings{"error: undeclared variable 'i' used as FOR counter @ i"}));
}

TEST(Analysis, NamesDifferingOnlyInCaseAreDifferentNames) {
    EXPECT_EQ(
        findings("PROGRAM P VAR Counter : INT; END_VAR counter := 1; END_PROGRAM"),
        (Findings{"error: undeclared variable 'counter' (did you mean 'Counter'?) @ counter"}));
}

// The assignment and the FOR counter both count as writes to k, hence two equal findings, while
// reading k in x := k gives none.
TEST(Analysis, WritesToConstantsAreErrors) {
    EXPECT_EQ(findings("PROGRAM P VAR CONSTANT k : INT := 1; END_VAR VAR x : INT; END_VAR\n"
                       "  k := 2; x := k;\n"
                       "  FOR k := 1 TO 2 DO END_FOR;\n"
                       "END_PROGRAM"),
              (Findings{"error: cannot assign to constant 'k' @ k",
                        "error: cannot assign to constant 'k' @ k"}));
}

TEST(Analysis, NoFindingForNamesOnlyTheLinkerOrCodeGeneratorKnows) {
    // Enumeration types as member bases, instances of standard and user blocks, standard
    // functions, units linked later, types from other files, enumeration values declared in
    // TYPE blocks, and a function's assignment to its own name.
    std::string types_text = "TYPE Color : (Red, Green); END_TYPE";
    // The unit assigns the bare name Red without declaring it, so these declarations are what
    // makes it known.
    auto types = parse_type_blocks(types_text);
    ASSERT_TRUE(types);
    EXPECT_EQ(findings("FUNCTION F : INT\n"
                       "VAR t : TON; c : CTU; m : OtherFileMotor; col : Color; x : REAL; END_VAR\n"
                       "  t(IN := TRUE, PT := T#1s, Q => x);\n"
                       "  c(CU := t.Q, PV := 10);\n"
                       "  m(speed := 5);\n"
                       "  col := Color.Green; col := Red;\n"
                       "  x := MAX(x, SQRT(x), OtherFileEnum.Value);\n"
                       "  Helper(1, 2);\n"
                       "  F := 1;\n"
                       "END_FUNCTION",
                       *types),
              Findings{});
}

TEST(Analysis, OutputArgumentTargetsMustBeDeclared) {
    EXPECT_EQ(findings("PROGRAM P VAR t : TON; END_VAR t(IN := TRUE, Q => done); END_PROGRAM"),
              (Findings{"error: undeclared variable 'done' @ done"}));
}

// An IF is not a loop, so the CONTINUE inside it is reported, while the exits in WHILE and REPEAT
// are not. The duplicate is found across two blocks of different kinds.
TEST(Analysis, WarnsAboutDuplicatesAndLoopExitsOutsideLoops) {
    EXPECT_EQ(findings("PROGRAM P VAR x : INT; END_VAR VAR_TEMP x : INT; END_VAR\n"
                       "  EXIT;\n"
                       "  WHILE x < 3 DO EXIT; END_WHILE;\n"
                       "  REPEAT CONTINUE; UNTIL TRUE END_REPEAT;\n"
                       "  IF x > 0 THEN CONTINUE; END_IF;\n"
                       "END_PROGRAM"),
              (Findings{"warning: duplicate declaration of 'x' @ x",
                        "warning: EXIT outside a loop does nothing @ EXIT;",
                        "warning: CONTINUE outside a loop does nothing @ CONTINUE;"}));
}

TEST(Analysis, SeverityNames) {
    EXPECT_EQ(severity_name(Severity::Error), "error");
    EXPECT_EQ(severity_name(Severity::Warning), "warning");
    EXPECT_EQ(severity_name(Severity::Hint), "hint");
}

}  // namespace
}  // namespace st_syntax
