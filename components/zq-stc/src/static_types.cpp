// The elementary type of an expression as far as it shows before the program runs: from
// literals, declarations and the results of the standard functions. Where it does not show
// (an enumeration value, a direct address, a call of another unit), nothing is said about it.

#include "elementary_names.hpp"
#include "functions.hpp"
#include "generator.hpp"

namespace zq_stc::codegen {

namespace {

// Callers rely on the same name giving the same pointer: common_type and numeric_join compare
// addresses, not names, to tell whether two types are one.
const ElementaryName* named(std::string_view upper) {
    return find_elementary_name(upper);
}

// The result of a standard function by its instruction; null where it follows the arguments.
const ElementaryName* function_result(Opcode op) {
    switch (op) {
        case Opcode::Sqrt:
        case Opcode::Ln:
        case Opcode::Log:
        case Opcode::Exp:
        case Opcode::Sin:
        case Opcode::Cos:
        case Opcode::Tan:
        case Opcode::Asin:
        case Opcode::Acos:
        case Opcode::Atan:
        // From here on the result is REAL whatever the arguments are: Opcode::Max over two DINT
        // values still counts as REAL, whereas Opcode::Limit never gets here from call_type and is
        // typed by its arguments.
        case Opcode::Expt:
        case Opcode::Max:
        case Opcode::Min:
        case Opcode::IntToReal:
        case Opcode::StringToReal:
        case Opcode::DwordToReal:
            return named("REAL");
        case Opcode::Trunc:
        case Opcode::Floor:
        case Opcode::Ceil:
        case Opcode::StrLen:
        case Opcode::StrFind:
        case Opcode::RealToInt:
        case Opcode::BoolToInt:
        case Opcode::StringToInt:
        case Opcode::WordToInt:
        case Opcode::DwordToInt:
        // Shifts and rotations count as DINT even when the shifted operand is declared WORD or
        // DWORD, because the arguments are not consulted here.
        case Opcode::Shl:
        case Opcode::Shr:
        case Opcode::Rol:
        case Opcode::Ror:
            return named("DINT");
        case Opcode::StrLeft:
        case Opcode::StrRight:
        case Opcode::StrMid:
        case Opcode::Concat:
        case Opcode::StrInsert:
        case Opcode::StrDelete:
        case Opcode::StrReplace:
        case Opcode::IntToString:
        case Opcode::RealToString:
            return named("STRING");
        case Opcode::IntToBool:
            return named("BOOL");
        case Opcode::IntToWord:
            return named("WORD");
        case Opcode::IntToDword:
        case Opcode::RealToDword:
            return named("DWORD");
        // An opcode not listed has no known type. A new function opcode with a fixed result needs
        // a case above, or expressions using it lose their static type.
        default:
            return nullptr;
    }
}

// Null also for arrays, subranges and inline structures or enumerations, since only the text type
// and named types are looked at.
const ElementaryName* elementary_of(const st_syntax::TypeSpec* type) {
    if (!type) return nullptr;
    if (std::holds_alternative<st_syntax::StringType>(type->node)) return named("STRING");
    const auto* name = std::get_if<st_syntax::NamedType>(&type->node);
    // Upper-casing first makes `int` and `INT` find the same entry.
    return name ? named(to_upper(name->name)) : nullptr;
}

// Where two numbers meet: REAL with a REAL, TIME with a TIME, one type with itself, else DINT.
const ElementaryName* numeric_join(const ElementaryName& a, const ElementaryName& b) {
    // Callers sort out texts beforehand, so neither side is a STRING here. REAL is tested before
    // TIME, so REAL with TIME gives REAL.
    if (a.type_class == TypeClass::Real || b.type_class == TypeClass::Real) return named("REAL");
    if (a.type_class == TypeClass::Time || b.type_class == TypeClass::Time) return named("TIME");
    // INT with INT stays INT, while INT with WORD becomes DINT.
    return &a == &b ? &a : named("DINT");
}

bool is_comparison(st_syntax::BinaryOp op) {
    using enum st_syntax::BinaryOp;
    return op == Eq || op == Ne || op == Lt || op == Le || op == Gt || op == Ge;
}

bool is_logic(st_syntax::BinaryOp op) {
    using enum st_syntax::BinaryOp;
    return op == And || op == Or || op == Xor;
}

}  // namespace

const ElementaryName* Generator::declared_elementary(const st_syntax::Expr& place) const {
    return elementary_of(type_of(place));
}

// The type the arguments from `first` on meet in: a text where all are texts, a number where
// all are numbers; none where one shows no type or texts meet numbers.
const ElementaryName* Generator::common_type(std::span<const st_syntax::Argument> args,
                                             std::size_t first) const {
    // Null here means that no argument has been joined yet, so a call with no arguments from
    // `first` on also ends up with no type.
    const ElementaryName* common = nullptr;
    for (std::size_t k = first; k < args.size(); ++k) {
        const ElementaryName* type = args[k].value ? static_type(*args[k].value) : nullptr;
        if (!type) return nullptr;
        // The same type twice is kept before the text test below, which is how several STRING
        // arguments stay STRING.
        if (!common || type == common) {
            common = type;
        } else if (type->type_class == TypeClass::String ||
                   common->type_class == TypeClass::String) {
            return nullptr;
        } else {
            // The join runs from left to right on the type found so far: INT, INT, REAL goes INT,
            // INT, REAL, and INT, DINT, TIME goes INT, DINT, TIME.
            common = numeric_join(*common, *type);
        }
    }
    return common;
}

// Names a type that has no elementary counterpart: arrays, structures and also enumerations.
// Elementary types, texts and unknown names give nullopt.
std::optional<std::string> Generator::aggregate_type_name(const st_syntax::TypeSpec* type) const {
    if (!type) return std::nullopt;
    if (std::holds_alternative<st_syntax::ArrayType>(type->node)) return "ARRAY";
    const auto* name = std::get_if<st_syntax::NamedType>(&type->node);
    if (!name) return std::nullopt;
    const std::string upper = to_upper(name->name);
    // The lookup uses the upper-cased key, but the name goes back as spelled at this use: a
    // variable declared with `myrec` gives `myrec` even if the TYPE block says `MyRec`.
    if (types_.find_struct(upper) || types_.find_enum(upper)) return name->name;
    return std::nullopt;
}

// Walks the expression tree without emitting code. The node's kind picks the branch at compile
// time, and binary_type and call_type come back here for operands and arguments. Null means
// unknown, not an error, and must be checked by every caller.
const ElementaryName* Generator::static_type(const st_syntax::Expr& expr) const {
    return std::visit(
        [&](const auto& node) -> const ElementaryName* {
            using Node = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<Node, st_syntax::IntegerLiteral>) {
                // A whole literal is DINT whatever its size, so with an INT variable `i` the
                // expression `i + 1` joins INT and DINT to DINT.
                return named("DINT");
            } else if constexpr (std::is_same_v<Node, st_syntax::RealLiteral>) {
                return named("REAL");
            } else if constexpr (std::is_same_v<Node, st_syntax::BoolLiteral>) {
                return named("BOOL");
            } else if constexpr (std::is_same_v<Node, st_syntax::StringLiteral>) {
                return named("STRING");
            } else if constexpr (std::is_same_v<Node, st_syntax::TimeLiteral>) {
                return named("TIME");
            } else if constexpr (std::is_same_v<Node, st_syntax::Identifier> ||
                                 std::is_same_v<Node, st_syntax::MemberExpr> ||
                                 std::is_same_v<Node, st_syntax::IndexExpr>) {
                return declared_elementary(expr);
            } else if constexpr (std::is_same_v<Node, st_syntax::ParenExpr>) {
                return static_type(*node.inner);
            } else if constexpr (std::is_same_v<Node, st_syntax::UnaryExpr>) {
                return static_type(*node.operand);
            } else if constexpr (std::is_same_v<Node, st_syntax::BinaryExpr>) {
                return binary_type(node);
            } else if constexpr (std::is_same_v<Node, st_syntax::Call>) {
                return call_type(node);
            } else {
                return nullptr;
            }
        },
        expr.node);
}

// Arithmetic on texts computes as numbers, so a text on either side says nothing for sure.
const ElementaryName* Generator::binary_type(const st_syntax::BinaryExpr& binary) const {
    // Decided before the sides are typed, so a comparison is BOOL even where one side shows no
    // type, such as an enumeration value.
    if (is_comparison(binary.op)) return named("BOOL");
    const ElementaryName* lhs = static_type(*binary.lhs);
    const ElementaryName* rhs = static_type(*binary.rhs);
    if (!lhs || !rhs || lhs->type_class == TypeClass::String ||
        rhs->type_class == TypeClass::String) {
        return nullptr;
    }
    // A single BOOL side makes the result BOOL. Otherwise the left side's type is taken without a
    // join, so this must come before numeric_join, which would turn WORD with DWORD into DINT.
    if (is_logic(binary.op)) {
        return lhs->type_class == TypeClass::Bool || rhs->type_class == TypeClass::Bool
                   ? named("BOOL")
                   : lhs;
    }
    return numeric_join(*lhs, *rhs);
}

const ElementaryName* Generator::call_type(const st_syntax::Call& call) const {
    // Units are looked up before standard functions, so a unit of the same name takes precedence.
    // One without a result gives null at once instead of falling through to the standard function.
    if (const Callee* callee = find_callee(call.name)) {
        return callee->result ? elementary_of(callee->slot_types[*callee->result]) : nullptr;
    }
    const std::string upper = to_upper(call.name);
    if (auto op = function_opcode(upper)) {
        switch (*op) {
            case Opcode::Abs:
            case Opcode::Move:
            case Opcode::Limit:
                // For a limit call with a DINT literal, an INT variable and another DINT literal
                // the join gives DINT. One argument of unknown type makes the whole call unknown.
                return common_type(call.args, 0);
            case Opcode::Sel:
            case Opcode::Mux:
                // The selector only chooses and must not take part: with a BOOL selector and the
                // values 1 and 2.5, only DINT and REAL are joined, which gives REAL.
                return common_type(call.args, 1);  // after the selector
            default:
                return function_result(*op);
        }
    }
    // Reached only when the name has no opcode of its own. The target type is then read from the
    // name itself, without looking at the argument.
    if (auto conversion = read_conversion_name(upper)) return conversion->to;
    return nullptr;
}

}  // namespace zq_stc::codegen
