// Findings of the analysis become diagnostics: severities in lower case, positions as lines
// and character columns, and two kinds of finding left out.

#include "findings.hpp"

#include "test_support.hpp"

namespace zq_stc::testing {
namespace {

using st_syntax::Severity;

TEST(Findings, BecomeDiagnosticsExceptHiddenKinds) {
    const std::string text = "PROGRAM P\n  (*\xC3\xA9*) a := b;\nEND_PROGRAM\n";
    std::vector<st_syntax::Diagnostic> findings{
        {Severity::Error, "undeclared variable 'b'", {24, 25}},
        {Severity::Warning, "unused variable 'c'", {0, 7}},
        {Severity::Hint, "consider a constant", {19, 20}},
        {Severity::Warning, "type mismatch: INT and BOOL", {19, 25}},
        {Severity::Warning, "Unused Variable 'd'", {0, 7}},  // the test is case-sensitive
    };
    std::vector<Diagnostic> out;
    add_findings(findings, text, "b.st:analysis", out);
    EXPECT_EQ(out, (std::vector<Diagnostic>{
                       {"error", "undeclared variable 'b'", 2, 13, 2, 14, "b.st:analysis"},
                       {"hint", "consider a constant", 2, 8, 2, 9, "b.st:analysis"},
                       {"warning", "Unused Variable 'd'", 1, 0, 1, 7, "b.st:analysis"}}));
}

}  // namespace
}  // namespace zq_stc::testing
