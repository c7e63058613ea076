/*
 * Turns syntax trees into compact prefix text, so that a test can compare a whole tree with one
 * string, and loads fixture files. Each to_text overload visits the variant in a node and calls
 * itself or its siblings for the children, with list and call_text serving the parts that several
 * node kinds share. Spans are left out of the text, so trees that differ only in position print
 * alike. Child pointers that may be empty are tested first and print as an underscore or as
 * nothing.
 */
#include "ast_text.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace st_syntax::testing {
namespace {

// Merges the call operators of several lambdas into one overload set for std::visit. The visitor
// must accept every alternative of the variant, so a new node kind without a lambda here fails to
// compile instead of being printed wrongly.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

const char* op_text(BinaryOp op) {
    // Indexed by the enumerator's numeric value, so the order must match the declaration order of
    // BinaryOp, and a new operator needs an entry at the same place.
    static const char* const names[] = {"+", "-",  "*", "/",  "MOD", "**", "=",  "<>",
                                        "<", "<=", ">", ">=", "AND", "OR", "XOR"};
    return names[static_cast<int>(op)];
}

std::string list(const StmtList& body) {
    std::string out;
    for (const Stmt& stmt : body) out += " " + to_text(stmt);
    // Each statement brings its own leading space, so a filled body prints as "{ a b }" and an
    // empty one as "{}".
    return "{" + out + (out.empty() ? "}" : " }");
}

std::string call_text(const Call& call) {
    std::string out = "(call " + call.name;
    for (const Argument& arg : call.args) {
        out += " ";
        // A positional argument matches neither kind tested here and prints its value alone. An
        // output with no target has no value and gets an underscore: f(1, Q => b, ET =>) becomes
        // (call f 1 Q=>b ET=>_).
        if (arg.kind == ArgumentKind::Input) out += arg.name + ":=";
        if (arg.kind == ArgumentKind::Output) out += arg.name + "=>";
        out += arg.value ? to_text(*arg.value) : "_";
    }
    return out + ")";
}

}  // namespace

std::string to_text(const Expr& expr) {
    return std::visit(
        Overloaded{
            [](const IntegerLiteral& e) { return std::to_string(e.value); },
            [](const RealLiteral& e) { return fmt::format("{}r", e.value); },
            [](const StringLiteral& e) { return e.text; },
            [](const BoolLiteral& e) { return std::string(e.value ? "TRUE" : "FALSE"); },
            [](const TimeLiteral& e) { return e.text; },
            [](const DateLiteral& e) { return e.text; },
            [](const Identifier& e) { return e.name; },
            [](const DirectAddress& e) {
                // Area and size print as enumerator numbers, so expected strings depend on the
                // order of those enums: %QW4 gives (addr 1 2 4). The digits stay text, which keeps
                // forms such as 0.3 exact.
                return fmt::format("(addr {} {} {})", static_cast<int>(e.area),
                                   static_cast<int>(e.size), e.digits);
            },
            [](const BinaryExpr& e) {
                return fmt::format("({} {} {})", op_text(e.op), to_text(*e.lhs), to_text(*e.rhs));
            },
            [](const UnaryExpr& e) {
                return fmt::format("({} {})", e.op == UnaryOp::Neg ? "neg" : "NOT",
                                   to_text(*e.operand));
            },
            [](const Call& e) { return call_text(e); },
            [](const IndexExpr& e) {
                std::string out = "(index " + to_text(*e.base);
                for (const auto& i : e.indices) out += " " + to_text(*i);
                return out + ")";
            },
            [](const MemberExpr& e) {
                return fmt::format("(. {} {})", to_text(*e.base), e.member);
            },
            [](const ParenExpr& e) { return fmt::format("[{}]", to_text(*e.inner)); },
            [](const BitAccess& e) { return fmt::format("(bit {} {})", to_text(*e.base), e.bit); },
            [](const StructInit& e) {
                std::string out = "(init";
                for (const auto& field : e.fields) {
                    out += fmt::format(" {}={}", field.name, to_text(*field.value));
                }
                return out + ")";
            },
            [](const ArrayInit& e) {
                std::string out = "(init";
                for (const auto& item : e.items) {
                    // The repeat count is always printed, and a repeat without a value shows an
                    // underscore: [1, 2(0), 3()] becomes (init 1x1 2x0 3x_).
                    out +=
                        fmt::format(" {}x{}", item.count, item.value ? to_text(*item.value) : "_");
                }
                return out + ")";
            },
        },
        expr.node);
}

std::string to_text(const Stmt& stmt) {
    return std::visit(
        Overloaded{
            [](const AssignStmt& s) {
                return fmt::format("(:= {} {})", to_text(*s.target), to_text(*s.value));
            },
            [](const IfStmt& s) {
                std::string out =
                    fmt::format("(if {} {}", to_text(*s.condition), list(s.then_body));
                for (const auto& b : s.elsifs) {
                    out += fmt::format(" elsif {} {}", to_text(*b.condition), list(b.body));
                }
                // An ELSE with no statements still prints "else {}", which keeps it distinct from
                // an IF that has no ELSE at all.
                if (s.else_body) out += " else " + list(*s.else_body);
                return out + ")";
            },
            [](const CaseStmt& s) {
                std::string out = "(case " + to_text(*s.selector);
                for (const auto& b : s.branches) {
                    out += " [";
                    // Labels of one branch share a bracket and only ranges have a high bound, so
                    // 2..4, 7 prints as [2..4,7].
                    for (std::size_t i = 0; i < b.labels.size(); ++i) {
                        if (i) out += ",";
                        out += to_text(*b.labels[i].low);
                        if (b.labels[i].high) out += ".." + to_text(*b.labels[i].high);
                    }
                    out += "] " + list(b.body);
                }
                if (s.else_body) out += " else " + list(*s.else_body);
                return out + ")";
            },
            [](const ForStmt& s) {
                // The step slot is always filled, with an underscore when BY is absent, so the
                // body stays in fifth place.
                return fmt::format("(for {} {} {} {} {})", s.variable, to_text(*s.start),
                                   to_text(*s.end), s.step ? to_text(*s.step) : "_", list(s.body));
            },
            [](const WhileStmt& s) {
                return fmt::format("(while {} {})", to_text(*s.condition), list(s.body));
            },
            [](const RepeatStmt& s) {
                return fmt::format("(repeat {} {})", list(s.body), to_text(*s.until));
            },
            [](const ExitStmt&) { return std::string("EXIT"); },
            [](const ContinueStmt&) { return std::string("CONTINUE"); },
            [](const ReturnStmt& s) {
                return s.value ? "(RETURN " + to_text(*s.value) + ")" : std::string("RETURN");
            },
            [](const Call& s) { return call_text(s); },
            [](const EmptyStmt&) { return std::string(";"); },
        },
        stmt.node);
}

std::string to_text(const TypeSpec& type) {
    return std::visit(
        Overloaded{
            [](const NamedType& t) { return t.name; },
            [](const StringType& t) {
                std::string out = t.wide ? "WSTRING" : "STRING";
                // The length prints in square brackets whichever brackets the source used, so
                // STRING(8) and STRING[8] give the same text.
                return t.length ? out + "[" + to_text(*t.length) + "]" : out;
            },
            [](const ArrayType& t) {
                std::string out = "ARRAY[";
                for (std::size_t i = 0; i < t.ranges.size(); ++i) {
                    if (i) out += ",";
                    out += to_text(*t.ranges[i].low) + ".." + to_text(*t.ranges[i].high);
                }
                return out + "] OF " + to_text(*t.element);
            },
            [](const SubrangeType& t) {
                return fmt::format("{}({}..{})", t.base, to_text(*t.low), to_text(*t.high));
            },
            [](const EnumType& t) {
                std::string out = "(";
                for (std::size_t i = 0; i < t.values.size(); ++i) {
                    if (i) out += ",";
                    out += t.values[i].name;
                    // Only a value written in the source is shown. In (Off, Slow := 2, Fast)
                    // nothing is worked out for Fast.
                    if (t.values[i].value) out += ":=" + to_text(*t.values[i].value);
                }
                return out + ")";
            },
            [](const StructType& t) {
                std::string out = "STRUCT";
                // Field initial values are not printed, so y : REAL := 1.0 shows as y:REAL; a test
                // that cares about them must look at the node.
                for (const auto& f : t.fields) out += " " + f.name + ":" + to_text(*f.type);
                return out + " END_STRUCT";
            },
        },
        type.node);
}

std::string read_fixture(const std::string& relative_path) {
    // The built-in samples are written into the build from the backend's sample table.
    const std::string folder =
        relative_path.starts_with("samples/")
            ? std::string(TANDREL_BINARY_DIR) + "/"
            : std::string(TANDREL_SOURCE_DIR) + "/components/st-syntax/tests/fixtures/";
    std::string path = folder + relative_path;
    // Binary mode stops the platform from translating line endings, which would shift the byte
    // offsets that spans rely on.
    std::ifstream in(path, std::ios::binary);
    // Throwing makes a wrong path fail the calling test with the path in the message, rather than
    // handing it an empty text.
    if (!in) throw std::runtime_error("missing fixture " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace st_syntax::testing
