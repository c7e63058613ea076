#pragma once
// Checks of one parsed unit that the parser cannot make.
//
//   st_syntax::AnalysisContext context{.types = type_decls};
//   std::vector<st_syntax::Diagnostic> findings = st_syntax::analyze(unit, context);
//
// Errors: an undeclared name read or written as a plain identifier (in statements; initial
// values and array bounds are left alone), an undeclared FOR counter, a write to a CONSTANT.
// Warnings: a name declared twice in one unit, EXIT or CONTINUE outside a loop. Nothing is reported
// for names the unit cannot know: call names (standard functions, other units resolved when
// linking), bases of member access (enumeration types, instances, types from other files), and
// type names in declarations. The values of enumerations known from `context.types` count as
// declared. Names are compared as written (case-sensitive), as the code generator does.

#include <st_syntax/ast.hpp>
#include <st_syntax/diagnostic.hpp>

#include <memory>
#include <span>
#include <vector>

namespace st_syntax {

struct AnalysisContext {
    std::span<const TypeDecl> types;  // TYPE declarations of this and the other files
};

std::vector<Diagnostic> analyze(const Unit& unit, const AnalysisContext& context = {});

class Analyzer;

// The same checks for a body taken one statement at a time (see BodySink): the findings of
// the statements so far are those analyze would give for them.
class BodyAnalysis {
  public:
    // `unit` needs its declarations only; it and the types must outlive the analysis.
    BodyAnalysis(const Unit& unit, const AnalysisContext& context = {});
    ~BodyAnalysis();
    BodyAnalysis(const BodyAnalysis&) = delete;
    BodyAnalysis& operator=(const BodyAnalysis&) = delete;

    void statement(const Stmt& stmt);
    std::vector<Diagnostic>& findings();

  private:
    std::unique_ptr<Analyzer> analyzer_;
};

}  // namespace st_syntax
