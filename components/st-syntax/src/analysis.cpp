/*
 * Checks the names used in a unit's body against the unit's declarations and known enumeration
 * values, and collects the findings as diagnostics. Analyzer first fills its name tables from the
 * types and variable blocks, then walks statements one at a time; the tables stay fixed from then
 * on. The walk recurses through overloaded visit methods, one per node kind, sending reads to
 * check_declared and writes to check_writable. BodyAnalysis wraps an Analyzer for callers that
 * stream statements, and analyze runs the same path over a complete body, so both give the same
 * findings.
 */
#include <fmt/format.h>
#include <st_syntax/analysis.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace st_syntax {
namespace {

std::string upper_case(std::string_view name) {
    std::string out(name);
    // Only a to z are shifted ('a' 97 becomes 'A' 65), so the result does not depend on the locale
    // and bytes of multi-byte characters pass unchanged.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
    return out;
}

}  // namespace

class Analyzer {
  public:
    Analyzer(const Unit& unit, const AnalysisContext& context) {
        for (const TypeDecl& type : context.types) add_enum_values(*type.type);
        declare(unit);
    }

    void statement(const Stmt& stmt) {
        // Call is an alternative of both the statement and the expression variant; passing the
        // enclosing node as first argument selects the right overload.
        std::visit([&](const auto& node) { visit(stmt, node); }, stmt.node);
    }

    std::vector<Diagnostic>& findings() { return findings_; }

  private:
    void add_enum_values(const TypeSpec& type) {
        if (const auto* values = std::get_if<EnumType>(&type.node)) {
            for (const EnumValue& value : values->values) enum_values_.insert(value.name);
        }
    }

    void declare(const Unit& unit) {
        // A function returns its value through an assignment to its own name.
        if (unit.kind == UnitKind::Function) add(unit.name, false);
        for (const VarBlock& block : unit.var_blocks) {
            for (const VarDecl& decl : block.decls) {
                // Must run before add, which would enter the name itself. A function's own name is
                // already in the table, so a variable repeating it is reported too.
                if (declared_.contains(decl.name)) {
                    report(Severity::Warning, decl.name_span,
                           fmt::format("duplicate declaration of '{}'", decl.name));
                }
                add(decl.name, block.constant);
                // A variable may declare its enumeration in place, as in c : (Red, Green); Red and
                // Green then count as declared in the body.
                add_enum_values(*decl.type);
            }
        }
    }

    void add(const std::string& name, bool constant) {
        // On a duplicate name the later declaration decides the CONSTANT flag, whereas emplace
        // below keeps the first spelling.
        declared_[name] = constant;
        spelled_.emplace(upper_case(name), name);
    }

    void report(Severity severity, Span span, std::string message) {
        findings_.push_back(Diagnostic{severity, std::move(message), span});
    }

    // Reports `name` when nothing declares it; true when it is declared.
    bool check_declared(const std::string& name, Span span, std::string_view use) {
        if (declared_.contains(name) || enum_values_.contains(name)) return true;
        std::string message = fmt::format("undeclared variable '{}'{}", name, use);
        // With Motor declared, a use of motor misses the exact lookup but matches under MOTOR,
        // giving "undeclared variable 'motor' (did you mean 'Motor'?)". Enumeration values are not
        // in spelled_, so they are never suggested.
        if (auto other = spelled_.find(upper_case(name)); other != spelled_.end()) {
            message += fmt::format(" (did you mean '{}'?)", other->second);
        }
        report(Severity::Error, span, std::move(message));
        return false;
    }

    void check_writable(const std::string& name, Span span, std::string_view use = "") {
        // An undeclared name gets one error only, not a second about constants.
        if (!check_declared(name, span, use)) return;
        // The name may be known only as an enumeration value, so the lookup can still come up
        // empty here.
        if (auto it = declared_.find(name); it != declared_.end() && it->second) {
            report(Severity::Error, span, fmt::format("cannot assign to constant '{}'", name));
        }
    }

    void statements(const StmtList& list) {
        for (const Stmt& stmt : list) statement(stmt);
    }

    void loop_body(const StmtList& body) {
        // A depth rather than a flag: after an inner loop ends, an EXIT in the rest of the outer
        // body still counts as inside a loop.
        ++loops_;
        statements(body);
        --loops_;
    }

    void visit(const Stmt&, const AssignStmt& s) {
        target(*s.target);
        expression(*s.value);
    }

    void visit(const Stmt&, const IfStmt& s) {
        expression(*s.condition);
        statements(s.then_body);
        for (const ElsifBranch& branch : s.elsifs) {
            expression(*branch.condition);
            statements(branch.body);
        }
        if (s.else_body) statements(*s.else_body);
    }

    void visit(const Stmt&, const CaseStmt& s) {
        expression(*s.selector);
        for (const CaseBranch& branch : s.branches) {
            for (const CaseLabel& label : branch.labels) {
                expression(*label.low);
                if (label.high) expression(*label.high);
            }
            statements(branch.body);
        }
        if (s.else_body) statements(*s.else_body);
    }

    void visit(const Stmt&, const ForStmt& s) {
        // The loop itself writes its counter, so a CONSTANT counter is an error even if the body
        // never assigns it.
        check_writable(s.variable, s.variable_span, " used as FOR counter");
        expression(*s.start);
        expression(*s.end);
        if (s.step) expression(*s.step);
        loop_body(s.body);
    }

    void visit(const Stmt&, const WhileStmt& s) {
        expression(*s.condition);
        loop_body(s.body);
    }

    void visit(const Stmt&, const RepeatStmt& s) {
        // The body comes before the condition, as in the text, which keeps the findings in text
        // order.
        loop_body(s.body);
        expression(*s.until);
    }

    void visit(const Stmt& stmt, const ExitStmt&) { outside_loop(stmt, "EXIT"); }
    void visit(const Stmt& stmt, const ContinueStmt&) { outside_loop(stmt, "CONTINUE"); }

    void outside_loop(const Stmt& stmt, std::string_view keyword) {
        if (loops_ == 0) {
            report(Severity::Warning, stmt.span,
                   fmt::format("{} outside a loop does nothing", keyword));
        }
    }

    void visit(const Stmt&, const ReturnStmt& s) {
        if (s.value) expression(*s.value);
    }

    void visit(const Stmt&, const Call& call) {
        // For arr[i](...) this checks both arr and i; a plain call name leaves target null and
        // goes unchecked.
        if (call.target) expression(*call.target);
        arguments(call);
    }
    void visit(const Stmt&, const EmptyStmt&) {}

    // Call names are not checked: standard functions and blocks, and units linked later.
    void arguments(const Call& call) {
        for (const Argument& arg : call.args) {
            // An output left open, f(Q => ), has no value to check.
            if (!arg.value) continue;
            if (arg.kind == ArgumentKind::Output) {
                // f(Q => x) stores into x, so x must be writable, not merely declared.
                target(*arg.value);
            } else {
                expression(*arg.value);
            }
        }
    }

    void target(const Expr& expr) {
        if (const auto* id = std::get_if<Identifier>(&expr.node)) {
            check_writable(id->name, expr.span);
        } else {
            // Other targets are walked like reads: arr[i] := 1 requires arr and i to be declared.
            expression(expr);
        }
    }

    void expression(const Expr& expr) {
        std::visit([&](const auto& node) { visit(expr, node); }, expr.node);
    }

    void visit(const Expr& expr, const Identifier& id) { check_declared(id.name, expr.span, ""); }
    void visit(const Expr&, const BinaryExpr& e) {
        expression(*e.lhs);
        expression(*e.rhs);
    }
    void visit(const Expr&, const UnaryExpr& e) { expression(*e.operand); }
    void visit(const Expr&, const Call& call) { arguments(call); }
    void visit(const Expr&, const IndexExpr& e) {
        expression(*e.base);
        for (const ExprPtr& index : e.indices) expression(*index);
    }
    // A plain name before '.' may be an instance, an enumeration type or a type from another
    // file: only the code generator can tell.
    void visit(const Expr&, const MemberExpr& e) {
        // In arr[i].x the base is an index expression, so arr and i are checked. In a.b.c the
        // recursion reaches a.b and stops at the plain name a.
        if (!std::holds_alternative<Identifier>(e.base->node)) expression(*e.base);
    }
    void visit(const Expr&, const ParenExpr& e) { expression(*e.inner); }
    void visit(const Expr&, const BitAccess& e) { expression(*e.base); }
    void visit(const Expr&, const StructInit& e) {
        for (const FieldInit& field : e.fields) expression(*field.value);
    }
    void visit(const Expr&, const ArrayInit& e) {
        for (const ArrayInitItem& item : e.items) {
            if (item.value) expression(*item.value);
        }
    }
    // Catches the expression nodes without an overload of their own, such as literals and direct
    // addresses. A new expression kind with children would also land here and be silently skipped,
    // so give it its own overload; a new statement kind without one fails to compile.
    template <typename Literal>
    void visit(const Expr&, const Literal&) {}

    std::unordered_map<std::string, bool> declared_;        // name -> CONSTANT
    std::unordered_map<std::string, std::string> spelled_;  // upper-case -> as declared
    std::unordered_set<std::string> enum_values_;
    unsigned loops_ = 0;
    std::vector<Diagnostic> findings_;
};

std::vector<Diagnostic> analyze(const Unit& unit, const AnalysisContext& context) {
    BodyAnalysis analysis(unit, context);
    for (const Stmt& stmt : unit.body) analysis.statement(stmt);
    // findings returns a reference, so without the move the list would be copied just before
    // analysis is destroyed.
    return std::move(analysis.findings());
}

BodyAnalysis::BodyAnalysis(const Unit& unit, const AnalysisContext& context)
    : analyzer_(std::make_unique<Analyzer>(unit, context)) {}

// Defined here because the header only forward-declares Analyzer, and unique_ptr needs the
// complete type to delete it.
BodyAnalysis::~BodyAnalysis() = default;

void BodyAnalysis::statement(const Stmt& stmt) {
    analyzer_->statement(stmt);
}

// Duplicate-declaration warnings are present as soon as the object is constructed, before the
// first statement. The reference points into the analyzer and is valid only while this object
// lives.
std::vector<Diagnostic>& BodyAnalysis::findings() {
    return analyzer_->findings();
}

}  // namespace st_syntax
