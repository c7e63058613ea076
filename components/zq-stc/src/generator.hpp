#pragma once
// The state of one code generation and the operations on it. Declarations, expressions and
// statements are compiled in their own files; this header ties them together.

#include "constants.hpp"
#include "elementary_names.hpp"
#include "type_defaults.hpp"
#include "type_table.hpp"

#include <st_syntax/ast.hpp>
#include <st_syntax/span.hpp>
#include <zq_plc_types/module.hpp>
#include <zq_stc/codegen.hpp>
#include <zq_stc/diagnostic.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zq_stc::codegen {

using zq_plc_types::Opcode;
using zq_plc_types::PlcValue;

enum class FbFamily { Timer, Counter, Edge };

// A standard function-block instance: no slot of its own, its outputs in hidden slots.
struct FbInstance {
    FbFamily family = FbFamily::Timer;
    Opcode call = Opcode::TonCall;  // by the declared type
    std::int32_t index = 0;         // within its family
    std::size_t q_slot = 0;
    std::size_t value_slot = 0;  // ET of a timer, CV of a counter; unused for edges
};

class Generator {
  public:
    Generator() = default;
    // The default-value builder refers to this generator's own tables.
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

    void register_types(std::span<const st_syntax::TypeDecl> types) { types_.add(types); }

    std::expected<zq_plc_types::CompiledModule, std::vector<Diagnostic>> compile_pou(
        const st_syntax::Unit& unit, std::string_view line_source);
    void begin_pou(const st_syntax::Unit& unit, std::string_view line_source);
    void compile_body_statement(const st_syntax::Stmt& stmt);
    std::expected<zq_plc_types::CompiledModule, std::vector<Diagnostic>> finish_pou(
        std::string_view name);

    InstanceCounts instance_counts() const { return counts_; }
    void set_callees(std::span<const Callee> callees);
    // After begin_pou: the unit's declared slots and the user block instances among them.
    std::span<const zq_plc_types::VariableSlot> slots() const { return slots_; }
    std::span<const st_syntax::TypeSpec* const> slot_types() const { return slot_types_; }
    std::vector<BlockInstance> block_instances() const;
    std::span<const CalleeSlotUse> callee_slot_uses() const { return callee_slot_uses_; }
    std::size_t slot_count() const { return slot_count_; }
    std::optional<std::size_t> find_variable(std::string_view name) const;

  private:
    struct Loop {
        std::vector<std::size_t> exits;
        std::vector<std::size_t> continues;
    };

    // A variable followed by any chain of fields and elements: what can be read in place and
    // written back to.
    struct Accessor {
        const st_syntax::IndexExpr* index = nullptr;  // null: a field
        std::int32_t field = 0;
        const st_syntax::TypeSpec* container = nullptr;  // the array's type, when known
    };
    struct Place {
        std::size_t slot = 0;
        std::vector<Accessor> accessors;
        const st_syntax::TypeSpec* type = nullptr;  // of the place itself, when known
    };
    struct FieldRef {
        std::int32_t position = 0;
        const st_syntax::TypeSpec* type = nullptr;
    };

    // ---- emission (generator.cpp)
    std::size_t emit(Opcode op, std::int32_t operand);
    std::size_t emit(Opcode op);
    // A forward jump whose operand `patch_jump` fills in.
    std::size_t emit_jump(Opcode op) { return emit(op); }
    void patch_jump(std::size_t jump, std::size_t target);
    void emit_jump_to(Opcode op, std::size_t target);
    std::size_t here() const { return instructions_.size(); }
    std::int32_t intern_name(std::string_view text);
    void push_error(std::string message, st_syntax::Span span);
    std::size_t add_slot(std::string name, PlcValue value, const st_syntax::TypeSpec* type);
    std::optional<std::int32_t> find_struct_field_index(std::size_t slot,
                                                        std::string_view field) const;
    const FbInstance* find_instance(std::string_view name) const;

    // ---- declarations (declarations.cpp)
    void allocate_slots(const st_syntax::Unit& unit);
    void declare_result(const st_syntax::Unit& unit);
    void declare(const st_syntax::VarDecl& decl, bool constant);
    bool declare_instance(const st_syntax::VarDecl& decl, std::string_view upper_type);

    // ---- expressions (expressions.cpp)
    void compile_expr(const st_syntax::Expr& expr);
    void compile_call(const st_syntax::Expr& expr, const st_syntax::Call& call);
    void compile_member(const st_syntax::Expr& expr, const st_syntax::MemberExpr& member);
    void compile_index(const st_syntax::Expr& expr, const st_syntax::IndexExpr& index);
    // The 0-based element position of an index list into an array of type `array` (null
    // when unknown: then the first index alone is the position). Answers the operand of the
    // element instruction: the array's bounds, named by the text at `span`, where known.
    std::optional<std::int32_t> compile_element_position(const st_syntax::IndexExpr& index,
                                                         const st_syntax::TypeSpec* array,
                                                         st_syntax::Span span);
    void emit_element(Opcode op, std::optional<std::int32_t> bounds);
    // A hidden slot holding the offsets 0, 1, ... of a dimension of `count` indices: an index's
    // offset read from it is checked against its own dimension, so that m[1, 5] of an
    // ARRAY[1..2, 1..3] faults naming 5 instead of reading m[2, 2].
    std::int32_t dimension_offsets(std::int64_t count);
    // The position when every index is a constant; -1 when one lies outside its dimension.
    std::optional<std::int32_t> constant_position(const st_syntax::IndexExpr& index,
                                                  const std::vector<ArrayDim>& dims,
                                                  const std::vector<std::int64_t>& strides) const;
    // An index as an integer expression plus a sum of integer literals (base itself and 0
    // when the index is not of that form).
    struct OffsetIndex {
        const st_syntax::Expr* base = nullptr;
        std::int64_t offset = 0;
    };
    OffsetIndex split_offset(const st_syntax::Expr& expr) const;
    // Whether the expression's value is surely of an integer kind other than TIME.
    bool is_integer_valued(const st_syntax::Expr& expr) const;

    // ---- places (places.cpp)
    std::optional<Place> resolve_place(const st_syntax::Expr& target) const;
    // The field `name` of a structure type (null or another type: none).
    std::optional<FieldRef> struct_field(const st_syntax::TypeSpec* type,
                                         std::string_view name) const;
    // The declared type of a variable, field or element, as far as it is known.
    const st_syntax::TypeSpec* type_of(const st_syntax::Expr& expr) const;
    // Why a member access names no place; `use` follows the name of an unknown variable.
    std::string unresolved_member(const st_syntax::MemberExpr& member, std::string_view use) const;
    std::string_view source_text(st_syntax::Span span) const;
    void load_place(const Place& place, std::size_t accessor_count);
    // Emits the code of the value to store.
    using ValueCode = std::function<void()>;
    void compile_new_value(const Place& place, std::size_t level, const ValueCode& value);

    // ---- bits of integers (bits.cpp)
    // The bit's mask, or an error reported over `span` when the base holds no such bit.
    std::optional<std::uint32_t> bit_mask(const st_syntax::BitAccess& access, st_syntax::Span span);
    void compile_bit_read(const st_syntax::Expr& expr, const st_syntax::BitAccess& access);
    void compile_bit_store(const st_syntax::Expr& target, const st_syntax::BitAccess& access,
                           const ValueCode& value);

    // ---- static types (static_types.cpp): null where the type does not show
    const ElementaryName* static_type(const st_syntax::Expr& expr) const;
    const ElementaryName* binary_type(const st_syntax::BinaryExpr& binary) const;
    const ElementaryName* call_type(const st_syntax::Call& call) const;
    const ElementaryName* common_type(std::span<const st_syntax::Argument> args,
                                      std::size_t first) const;
    // The elementary type a variable, field or element is declared with.
    const ElementaryName* declared_elementary(const st_syntax::Expr& place) const;
    // ARRAY, or the name of a structure or enumeration type; none for other types.
    std::optional<std::string> aggregate_type_name(const st_syntax::TypeSpec* type) const;

    // ---- conversions (conversion_calls.cpp)
    void compile_date_literal(const st_syntax::Expr& expr, const st_syntax::DateLiteral& literal);
    void compile_conversion(const st_syntax::Expr& expr, const st_syntax::Call& call,
                            const ConversionName& conversion);
    void compile_to_text(TypeClass source);
    void compile_from_text(const ElementaryName& to);
    // The value on the stack, of the kind `produced` when known, as a value of type `to`.
    void convert_to_kind(std::optional<Elementary> produced, const ElementaryName& to);

    // ---- statements (statements.cpp)
    void compile_stmt(const st_syntax::Stmt& stmt);
    void compile_body(const st_syntax::StmtList& body);
    void compile_assign(const st_syntax::AssignStmt& assign);
    // A value whose type shows and that no conversion takes to the place's type.
    void check_assignable(const ElementaryName& to, std::string_view place,
                          const st_syntax::Expr& value);
    void check_assignment(const st_syntax::Expr& place, const st_syntax::Expr& value);
    void report_unassignable(std::string_view from, std::string_view to, std::string_view place,
                             st_syntax::Span span);
    void compile_store(const st_syntax::Expr& target, const ValueCode& value);
    void compile_if(const st_syntax::IfStmt& stmt);
    void compile_case(const st_syntax::CaseStmt& stmt);
    void compile_case_label(std::int32_t selector, const st_syntax::CaseLabel& label,
                            std::vector<std::size_t>& on_mismatch);
    void compile_case_test(std::size_t selector, const st_syntax::CaseBranch& branch,
                           std::vector<std::size_t>& to_next);
    void compile_for(const st_syntax::ForStmt& stmt);
    // The test that ends a loop before a step could wrap, when one could: its jump out, to
    // be aimed at the loop's end.
    std::optional<std::size_t> compile_for_bound_test(std::size_t slot,
                                                      const st_syntax::ForStmt& stmt);
    void compile_while(const st_syntax::WhileStmt& stmt);
    void compile_repeat(const st_syntax::RepeatStmt& stmt);
    void compile_loop_jump(bool exit);
    void close_loop(std::size_t exit_target, std::size_t continue_target);
    void compile_call_stmt(const st_syntax::Call& call);
    void compile_timer_call(const FbInstance& timer, const st_syntax::Call& call);
    void compile_counter_call(const FbInstance& counter, const st_syntax::Call& call);
    void compile_edge_call(const FbInstance& edge, const st_syntax::Call& call);
    void compile_output_bindings(const FbInstance& instance, const st_syntax::Call& call);

    // ---- calls of user units (unit_calls.cpp)
    const Callee* find_callee(std::string_view name) const;
    // Arguments into the callee's parameters (slots from `first_slot` on in this unit's slots
    // for an instance; `callee_index` for the callee's own slots), then the call of `entry`,
    // then its outputs and in-out parameters back into the arguments' places.
    struct CallSite {
        const Callee* callee = nullptr;
        std::optional<std::int32_t> first_slot;  // an instance's slots, in this unit
        std::int32_t entry = 0;                  // the name constant CallPou names
    };
    void compile_unit_call(const CallSite& site, const st_syntax::Call& call);
    void compile_function_call(const st_syntax::Expr& expr, const Callee& callee,
                               const st_syntax::Call& call);
    void emit_parameter_use(const CallSite& site, Opcode op, std::int32_t slot);
    // The initial value of a function's variable, again at every call (not for aggregates).
    void reset_function_variables(const st_syntax::Unit& unit);
    bool emit_constant(const PlcValue& value);

    // ---- instances of user function blocks (block_instances.cpp)
    struct UserInstance {
        const Callee* callee = nullptr;
        const st_syntax::TypeSpec* array = nullptr;  // an array of instances; null for one
        std::vector<std::int32_t> first_slots;       // one per element, in element order
        std::vector<std::int32_t> entries;           // the name constants of their entries
        // An array's hidden slot holding the element numbers 0, 1, ...: reading it at a
        // computed position checks that position against the array's bounds.
        std::int32_t element_numbers = -1;
    };
    bool declare_user_instance(const st_syntax::VarDecl& decl);
    const UserInstance* find_user_instance(std::string_view name) const;
    // The instance a call or member access names: a plain name or an element of an array of
    // instances; `each` runs for the one element or, with an index known only at run time,
    // for each element behind a test of the index.
    using ElementCode = std::function<void(const UserInstance&, std::size_t element)>;
    bool for_instance_of(std::string_view name, const st_syntax::IndexExpr* index,
                         st_syntax::Span span, const ElementCode& each, bool leaves_value);
    void compile_instance_call(const st_syntax::Call& call);
    bool compile_instance_member(const st_syntax::Expr& expr, const st_syntax::MemberExpr& member);
    // The instance, or the array of instances and the index, a member access reads.
    struct InstanceMember {
        const UserInstance* instance = nullptr;
        std::string_view name;
        const st_syntax::IndexExpr* index = nullptr;
    };
    std::optional<InstanceMember> instance_member(const st_syntax::MemberExpr& member) const;
    bool compile_instance_store(const st_syntax::Expr& target, const st_syntax::MemberExpr& member,
                                const ValueCode& value);
    const st_syntax::TypeSpec* instance_member_type(const st_syntax::MemberExpr& member) const;
    std::optional<std::int32_t> instance_variable(const Callee& callee, std::string_view name,
                                                  bool write) const;

    TypeTable types_;
    IntegerConstants constants_;
    DefaultValues defaults_{types_, constants_};
    std::optional<st_syntax::LineIndex> lines_;
    std::string_view source_;  // the text the spans point into

    std::vector<zq_plc_types::Instruction> instructions_;
    std::vector<zq_plc_types::VariableSlot> slots_;
    std::vector<const st_syntax::TypeSpec*> slot_types_;  // declared type per slot, if any
    std::vector<Diagnostic> errors_;
    std::vector<std::string> constants_pool_;
    NameMap<std::int32_t> constant_index_;
    std::vector<zq_plc_types::LineEntry> line_entries_;
    std::vector<Loop> loop_stack_;
    NameMap<std::size_t> variables_;
    NameMap<FbInstance> instances_;
    NameMap<UserInstance> user_instances_;
    std::vector<std::pair<std::string, const UserInstance*>> user_instance_order_;
    std::string unit_name_;
    InstanceCounts counts_;
    std::span<const Callee> callee_list_;
    NameMap<const Callee*> callees_;
    std::vector<CalleeSlotUse> callee_slot_uses_;
    std::size_t slot_count_ = 0;
    // The hidden slot per kind through which conversions to it pass.
    std::array<std::optional<std::size_t>, 9> conversion_slots_;
    std::map<std::int64_t, std::int32_t> dimension_offset_slots_;  // by the dimension's count
    std::size_t current_line_ = 1;
};

}  // namespace zq_stc::codegen
