#pragma once
// The syntax tree of Structured Text: plain structs, one std::variant per node family.
//
//   const st_syntax::Unit& unit = ...;          // from parse_unit / parse_source
//   for (const auto& block : unit.var_blocks)
//       for (const auto& decl : block.decls) decl.name, *decl.type, decl.initial.get();
//   for (const auto& stmt : unit.body)
//       if (auto* a = std::get_if<st_syntax::AssignStmt>(&stmt.node)) ...;
//   std::visit(overloaded{...}, expr.node);
//
// Every statement, expression, type specification and declaration carries its span (byte
// offsets into the text that was parsed). Names keep the case they were written in. Literal
// texts are kept raw, exactly as written, for the code generator to interpret.

#include <st_syntax/span.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace st_syntax {

struct Expr;
struct Stmt;
struct TypeSpec;
using ExprPtr = std::unique_ptr<Expr>;
using StmtList = std::vector<Stmt>;

// ---------------------------------------------------------------- expressions

struct IntegerLiteral {
    std::int64_t value = 0;  // values above INT64_MAX (16#FFFF_FFFF_FFFF_FFFF) keep their bits
    std::string text;        // raw: "1_000", "16#FF", "INT#5"
};

struct RealLiteral {
    double value = 0;
    std::string text;  // raw: "2.5E-3"
};

struct StringLiteral {
    std::string text;   // raw, with its quotes: "'it$'s'"
    std::string value;  // the characters it stands for, $-escapes resolved: "it's"
    bool wide = false;  // "..." rather than '...'
};

struct BoolLiteral {
    bool value = false;
};

struct TimeLiteral {
    std::string text;  // raw: "T#1h30m", "TIME#500MS"
};

enum class DateKind : std::uint8_t { Date, TimeOfDay, DateAndTime };

// Recognised so the code generator can report it unsupported.
struct DateLiteral {
    DateKind kind = DateKind::Date;
    std::string text;  // raw: "D#2024-01-31", "TOD#12:30:00"
};

struct Identifier {
    std::string name;
};

// Area and size codes as the code generator encodes them: %I %Q %M, and X B W D L.
enum class IoArea : std::uint8_t { Input = 0, Output = 1, Memory = 2 };
enum class IoSize : std::uint8_t { Bit = 0, Byte = 1, Word = 2, DWord = 3, LWord = 4 };

struct DirectAddress {
    IoArea area = IoArea::Input;
    IoSize size = IoSize::Bit;  // no size letter means a bit
    std::string digits;         // what follows the letters: "0.3" of %IX0.3
    std::string text;           // raw: "%IX0.3"
};

// The fifteen binary operators, in this order.
enum class BinaryOp : std::uint8_t {
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Pow,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    And,
    Or,
    Xor
};

enum class UnaryOp : std::uint8_t { Neg, Not };

struct BinaryExpr {
    BinaryOp op = BinaryOp::Add;
    ExprPtr lhs;
    ExprPtr rhs;
};

struct UnaryExpr {
    UnaryOp op = UnaryOp::Neg;
    ExprPtr operand;
};

enum class ArgumentKind : std::uint8_t {
    Positional,  // f(x)
    Input,       // f(IN := x)
    Output,      // f(Q => x)
};

struct Argument {
    ArgumentKind kind = ArgumentKind::Positional;
    std::string name;  // empty for a positional argument
    Span name_span;
    ExprPtr value;  // absent only for an output left open: f(Q => )
    Span span;      // the whole argument
};

// A call of a function, function block instance or unit: as an expression and as a statement.
struct Call {
    std::string name;  // as written; the array's name in arr[i](...)
    Span name_span;
    std::vector<Argument> args;
    // What is called when it is more than a name: an element of an array of function-block
    // instances, arr[i](...). Null for a plain name.
    ExprPtr target;
};

struct IndexExpr {
    ExprPtr base;
    std::vector<ExprPtr> indices;  // a[i, j] has two
};

struct MemberExpr {
    ExprPtr base;
    std::string member;
    Span member_span;
};

struct ParenExpr {
    ExprPtr inner;
};

// x.3 or x.%X3: one bit of an integer or bit-string value.
struct BitAccess {
    ExprPtr base;
    std::uint64_t bit = 0;
};

// One element of an array's initial value: the value, or `count(value)` for count copies of
// it (`count()` for count default values).
struct ArrayInitItem {
    std::uint64_t count = 1;
    ExprPtr value;  // null: the element type's default
    Span span;
};

// [1, 2, 3(0)]: an array's initial value.
struct ArrayInit {
    std::vector<ArrayInitItem> items;
};

// One field of a structure's initial value: name := value.
struct FieldInit {
    std::string name;
    Span name_span;
    ExprPtr value;
};

// (x := 1, y := 2): a structure's initial value; fields not named keep their defaults.
struct StructInit {
    std::vector<FieldInit> fields;
};

struct Expr {
    using Node = std::variant<IntegerLiteral, RealLiteral, StringLiteral, BoolLiteral, TimeLiteral,
                              DateLiteral, Identifier, DirectAddress, BinaryExpr, UnaryExpr, Call,
                              IndexExpr, MemberExpr, ParenExpr, BitAccess, ArrayInit, StructInit>;
    Span span;
    Node node;
};

// ---------------------------------------------------------------- types

// An elementary or user type by name, as written: INT, TON, MyStruct.
struct NamedType {
    std::string name;
};

// STRING / WSTRING, with an optional length: STRING[20] or STRING(20).
struct StringType {
    bool wide = false;
    ExprPtr length;
};

struct ArrayRange {
    ExprPtr low;
    ExprPtr high;
    Span span;
};

struct ArrayType {
    std::vector<ArrayRange> ranges;
    std::unique_ptr<TypeSpec> element;
};

// INT (0..100)
struct SubrangeType {
    std::string base;
    ExprPtr low;
    ExprPtr high;
};

struct EnumValue {
    std::string name;
    Span span;
    ExprPtr value;  // the explicit value of Name := 3, when written
};

// (Red, Green := 5, Blue)
struct EnumType {
    std::vector<EnumValue> values;
};

struct VarDecl;

struct StructType {
    std::vector<VarDecl> fields;
};

struct TypeSpec {
    using Node = std::variant<NamedType, StringType, ArrayType, SubrangeType, EnumType, StructType>;
    Span span;
    Node node;
};

// ---------------------------------------------------------------- declarations

// One declared name. A declaration of several names (a, b : INT := 0;) yields one VarDecl per
// name, sharing the type and the initial value.
struct VarDecl {
    std::string name;
    Span name_span;
    std::optional<DirectAddress> location;  // AT %IX0.0
    std::shared_ptr<const TypeSpec> type;   // never null
    std::shared_ptr<const Expr> initial;    // null when there is none
    Span span;                              // the whole declaration, up to its ';'
};

enum class VarKind : std::uint8_t {
    Local,     // VAR
    Input,     // VAR_INPUT
    Output,    // VAR_OUTPUT
    InOut,     // VAR_IN_OUT
    Temp,      // VAR_TEMP
    Global,    // VAR_GLOBAL
    External,  // VAR_EXTERNAL
};

struct VarBlock {
    VarKind kind = VarKind::Local;
    bool constant = false;
    bool retain = false;  // RETAIN or PERSISTENT
    std::vector<VarDecl> decls;
    Span span;  // keyword to END_VAR
};

// One declaration inside TYPE ... END_TYPE: Name : definition [:= initial];
struct TypeDecl {
    std::string name;
    Span name_span;
    std::shared_ptr<const TypeSpec> type;  // never null
    std::shared_ptr<const Expr> initial;   // null when there is none
    Span span;
};

// ---------------------------------------------------------------- statements

struct AssignStmt {
    ExprPtr target;
    ExprPtr value;
};

struct ElsifBranch {
    ExprPtr condition;
    StmtList body;
    Span span;  // ELSIF to the end of its statements
};

struct IfStmt {
    ExprPtr condition;
    StmtList then_body;
    std::vector<ElsifBranch> elsifs;
    std::optional<StmtList> else_body;  // present (maybe empty) when ELSE is written
};

// A single value (high null) or a range low..high.
struct CaseLabel {
    ExprPtr low;
    ExprPtr high;
    Span span;
};

struct CaseBranch {
    std::vector<CaseLabel> labels;
    StmtList body;
    Span span;
};

struct CaseStmt {
    ExprPtr selector;
    std::vector<CaseBranch> branches;
    std::optional<StmtList> else_body;
};

struct ForStmt {
    std::string variable;
    Span variable_span;
    ExprPtr start;
    ExprPtr end;
    ExprPtr step;  // null without BY
    StmtList body;
};

struct WhileStmt {
    ExprPtr condition;
    StmtList body;
};

struct RepeatStmt {
    StmtList body;
    ExprPtr until;
};

struct ExitStmt {};
struct ContinueStmt {};

struct ReturnStmt {
    ExprPtr value;  // null for a plain RETURN
};

struct EmptyStmt {};

struct Stmt {
    using Node = std::variant<AssignStmt, IfStmt, CaseStmt, ForStmt, WhileStmt, RepeatStmt,
                              ExitStmt, ContinueStmt, ReturnStmt, Call, EmptyStmt>;
    Span span;  // includes the closing ';' (also the one after END_IF and the like)
    Node node;
};

// ---------------------------------------------------------------- units

enum class UnitKind : std::uint8_t { Program, Function, FunctionBlock };

struct Unit {
    UnitKind kind = UnitKind::Program;
    std::string name;
    Span name_span;
    std::shared_ptr<const TypeSpec> return_type;  // FUNCTION Name : INT; null otherwise
    std::vector<VarBlock> var_blocks;
    StmtList body;
    Span span;  // PROGRAM to END_PROGRAM
};

// Everything in one text: its TYPE declarations and its units, each in text order.
struct SourceFile {
    std::vector<TypeDecl> types;
    std::vector<Unit> units;
};

}  // namespace st_syntax
