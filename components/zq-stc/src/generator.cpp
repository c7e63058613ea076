/*
 * Compiles one unit into a module. begin_pou prepares the line index and the slots,
 * compile_body_statement adds the code of one statement at a time, and finish_pou closes the code
 * and yields either the module or the errors; compile_pou runs the three in that order. All code
 * passes through emit, which records a source line with each instruction, while texts go into a
 * shared pool of constants. CodeGen owns a Generator and forwards to it.
 */
#include "generator.hpp"

#include <utility>

namespace zq_stc::codegen {

std::expected<zq_plc_types::CompiledModule, std::vector<Diagnostic>> Generator::compile_pou(
    const st_syntax::Unit& unit, std::string_view line_source) {
    begin_pou(unit, line_source);
    for (const st_syntax::Stmt& stmt : unit.body) compile_body_statement(stmt);
    return finish_pou(unit.name);
}

// The code is reserved once, from the size of the text: at most one instruction per two bytes
// of text is the rule (a := b + 1; takes four). Growing by doubling would hold the old and the
// new copies at once, and room reserved but never written takes no memory.
void Generator::begin_pou(const st_syntax::Unit& unit, std::string_view line_source) {
    // The 16 covers very short texts; 100 bytes reserve room for 66 instructions. It is no limit,
    // as the vector still grows if more are emitted.
    instructions_.reserve(line_source.size() / 2 + 16);
    line_entries_.reserve(line_source.size() / 2 + 16);
    // Set before the slots are allocated, because push_error dereferences the line index.
    lines_.emplace(line_source);
    source_ = line_source;
    allocate_slots(unit);
    reset_function_variables(unit);
}

void Generator::compile_body_statement(const st_syntax::Stmt& stmt) {
    // emit stamps this line on each instruction, so it must be set before the statement is
    // compiled.
    current_line_ = lines_->line(stmt.span.start);
    compile_stmt(stmt);
}

std::expected<zq_plc_types::CompiledModule, std::vector<Diagnostic>> Generator::finish_pou(
    std::string_view name) {
    // Ends the program and gives a jump past the last statement an instruction to land on.
    emit(Opcode::Halt);
    // Taken here because compiling can still add slots, such as the dimension offsets, and because
    // the slots are moved away below.
    slot_count_ = slots_.size();
    // One error is enough to withhold the module, so the placeholder values pushed after errors
    // never reach a caller.
    if (!errors_.empty()) return std::unexpected(std::move(errors_));

    zq_plc_types::CompiledModule module;
    module.name = name;
    // From here on the lists belong to the module, so the generator's own no longer describe the
    // unit.
    module.instructions = std::move(instructions_);
    module.variable_slots = std::move(slots_);
    module.pou_table.push_back({std::string(name), 0});
    module.name_constants = std::move(constants_pool_);
    module.line_map = std::move(line_entries_);
    return module;
}

void Generator::set_callees(std::span<const Callee> callees) {
    callee_list_ = callees;
    // The map points into the caller's array, which must outlive the compilation. Of two callees
    // with the same name the first one stays.
    for (const Callee& callee : callees) callees_.try_emplace(callee.name, &callee);
}

// The index is recorded before the instruction is added, so it names that very instruction. It is
// also returned, for patch_jump to fill in a target later.
std::size_t Generator::emit(Opcode op, std::int32_t operand) {
    line_entries_.push_back({instructions_.size(), current_line_});
    instructions_.push_back({op, operand});
    return instructions_.size() - 1;
}

std::size_t Generator::emit(Opcode op) {
    line_entries_.push_back({instructions_.size(), current_line_});
    instructions_.push_back({op, std::nullopt});
    return instructions_.size() - 1;
}

// The operand is the distance from the jump itself: from 10 to 14 it is 4, from 10 back to 3 it is
// -7.
void Generator::patch_jump(std::size_t jump, std::size_t target) {
    instructions_[jump].operand = static_cast<std::int32_t>(static_cast<std::int64_t>(target) -
                                                            static_cast<std::int64_t>(jump));
}

void Generator::emit_jump_to(Opcode op, std::size_t target) {
    patch_jump(emit(op), target);
}

// Equal texts share one index, whether they are names, string literals or bounds texts. Entries
// are only appended, so an index already placed in an instruction stays right.
std::int32_t Generator::intern_name(std::string_view text) {
    if (auto it = constant_index_.find(text); it != constant_index_.end()) return it->second;
    auto index = static_cast<std::int32_t>(constants_pool_.size());
    constants_pool_.emplace_back(text);
    constant_index_.emplace(std::string(text), index);
    return index;
}

// Only records the error; compilation goes on so that later mistakes are found too. begin_pou must
// have run, since the positions come from its line index.
void Generator::push_error(std::string message, st_syntax::Span span) {
    errors_.push_back(Diagnostic{
        .severity = "error",
        .message = std::move(message),
        .line = lines_->line(span.start),
        .col = lines_->char_column(span.start),
        .end_line = lines_->line(span.end),
        .end_col = lines_->char_column(span.end),
        .source = "codegen",
    });
}

// The two lists grow together, so a slot's number finds its type as well. The type is null for
// slots without a declaration, such as the dimension offsets.
std::size_t Generator::add_slot(std::string name, PlcValue value, const st_syntax::TypeSpec* type) {
    slots_.push_back({std::move(name), std::move(value)});
    slot_types_.push_back(type);
    return slots_.size() - 1;
}

// Reads the fields from the slot's initial value, so that value must already be a full structure.
// The result is none for a slot out of range, a value that is no structure or a field that is not
// there.
std::optional<std::int32_t> Generator::find_struct_field_index(std::size_t slot,
                                                               std::string_view field) const {
    if (slot >= slots_.size()) return std::nullopt;
    const PlcValue& value = slots_[slot].initial_value;
    if (value.kind() != zq_plc_types::ValueKind::Struct) return std::nullopt;
    const auto& fields = value.as_struct();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == field) return static_cast<std::int32_t>(i);
    }
    return std::nullopt;
}

const FbInstance* Generator::find_instance(std::string_view name) const {
    auto it = instances_.find(name);
    return it == instances_.end() ? nullptr : &it->second;
}

std::optional<std::size_t> Generator::find_variable(std::string_view name) const {
    auto it = variables_.find(name);
    if (it == variables_.end()) return std::nullopt;
    return it->second;
}

// ---- the public face

CodeGen::CodeGen() : generator_(std::make_unique<Generator>()) {}
// The destructor and the moves are defined here, where Generator is a complete type, as its
// unique_ptr requires. A CodeGen that was moved from holds no generator and must not be called
// until it is assigned a new one.
CodeGen::~CodeGen() = default;
CodeGen::CodeGen(CodeGen&&) noexcept = default;
CodeGen& CodeGen::operator=(CodeGen&&) noexcept = default;

void CodeGen::register_types(std::span<const st_syntax::TypeDecl> types) {
    generator_->register_types(types);
}

std::expected<zq_plc_types::CompiledModule, std::vector<Diagnostic>> CodeGen::compile_pou(
    const st_syntax::Unit& unit, std::string_view line_source) {
    return generator_->compile_pou(unit, line_source);
}

void CodeGen::begin_pou(const st_syntax::Unit& unit, std::string_view line_source) {
    generator_->begin_pou(unit, line_source);
}

void CodeGen::compile_body_statement(const st_syntax::Stmt& stmt) {
    generator_->compile_body_statement(stmt);
}

std::expected<zq_plc_types::CompiledModule, std::vector<Diagnostic>> CodeGen::finish_pou(
    std::string_view name) {
    return generator_->finish_pou(name);
}

void CodeGen::set_callees(std::span<const Callee> callees) {
    generator_->set_callees(callees);
}

std::span<const CalleeSlotUse> CodeGen::callee_slot_uses() const {
    return generator_->callee_slot_uses();
}

std::span<const zq_plc_types::VariableSlot> CodeGen::declared_slots() const {
    return generator_->slots();
}

std::span<const st_syntax::TypeSpec* const> CodeGen::declared_slot_types() const {
    return generator_->slot_types();
}

std::vector<BlockInstance> CodeGen::block_instances() const {
    return generator_->block_instances();
}

InstanceCounts CodeGen::instance_counts() const {
    return generator_->instance_counts();
}

// finish_pou records the number before it gives the slots to the module, so it can still be asked
// for afterwards.
std::size_t CodeGen::slot_count() const {
    return generator_->slot_count();
}

std::optional<std::size_t> CodeGen::variable_slot(std::string_view name) const {
    return generator_->find_variable(name);
}

}  // namespace zq_stc::codegen
