#pragma once
// The code generator: one parsed program organisation unit in, one CompiledModule out.
//
//   zq_stc::codegen::CodeGen generator;
//   generator.register_types(type_decls);                  // STRUCT and enumeration types
//   auto module = generator.compile_pou(unit, text);       // or the "codegen" diagnostics
//
// `text` is the text the unit was parsed from: spans become lines and columns in it. One
// generator compiles one unit.

#include <st_syntax/ast.hpp>
#include <zq_plc_types/module.hpp>
#include <zq_stc/diagnostic.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq_stc::codegen {

// A variable may hold at most this many values (array elements and structure fields, nested
// ones included); a larger declaration is an error instead of an allocation without bound.
inline constexpr std::uint64_t max_values_per_variable = 1'000'000;
// All variables of one unit together hold at most this many values.
inline constexpr std::uint64_t max_values_per_unit = 10'000'000;

// The operand of LoadIo and StoreIo: area + 1 in bits 28-31, size + 1 in bits 24-27, the
// element index in bits 0-23 ("0.3" is bit 3 of byte 0, so index 3).
std::uint32_t encode_io_address(const st_syntax::DirectAddress& address);

// Milliseconds of a TIME literal such as T#1h30m or TIME#500ms; what does not parse counts 0.
std::int32_t parse_time_literal(std::string_view text);

// Standard function-block instances of one compiled unit, per family; instance indices of a
// family run from 0 to its count - 1.
struct InstanceCounts {
    std::int32_t timers = 0;
    std::int32_t counters = 0;
    std::int32_t edges = 0;
};

// An instance of a user function block declared in a unit: its variables are a copy of the
// block's declared slots, from `first_slot` on in the unit's slots, and a copy of the block's
// code runs on them under the entry `entry` (the unit's name, a dot and `path`).
struct BlockInstance {
    std::string path;        // "a", or "arr[2]" for an element of an array of instances
    std::size_t callee = 0;  // the block, an index into the callees
    std::int32_t first_slot = 0;
};

// Another unit of the same linked module, as a call of it sees it: the slots of its
// parameters, numbered in that unit (from 0, as its own code numbers them).
struct Callee {
    std::string name;
    st_syntax::UnitKind kind = st_syntax::UnitKind::Program;
    std::vector<std::pair<std::string, std::int32_t>> inputs;   // VAR_INPUT, VAR_IN_OUT in order
    std::vector<std::pair<std::string, std::int32_t>> outputs;  // VAR_OUTPUT, VAR_IN_OUT
    std::vector<std::string> in_outs;                           // VAR_IN_OUT
    std::optional<std::int32_t> result;                         // a FUNCTION's value
    // Its declared variables (the hidden slots of its code excluded), and the instances of
    // user function blocks among them.
    std::vector<zq_plc_types::VariableSlot> slots;
    std::vector<const st_syntax::TypeSpec*> slot_types;
    std::vector<BlockInstance> instances;
};

// An instruction that stores into or loads from a parameter of another unit: its operand is
// the slot in that unit, to be moved by where that unit's slots begin in the linked module
// rather than where the calling unit's do.
struct CalleeSlotUse {
    std::size_t instruction = 0;
    std::size_t callee = 0;  // index into the callees
};

class Generator;

class CodeGen {
  public:
    CodeGen();
    ~CodeGen();
    CodeGen(CodeGen&&) noexcept;
    CodeGen& operator=(CodeGen&&) noexcept;

    // A later declaration of a name replaces the earlier; kinds other than STRUCT and
    // enumeration are ignored.
    void register_types(std::span<const st_syntax::TypeDecl> types);

    std::expected<zq_plc_types::CompiledModule, std::vector<Diagnostic>> compile_pou(
        const st_syntax::Unit& unit, std::string_view line_source);

    // compile_pou in steps, for a body taken one statement at a time: `unit` needs its
    // declarations only and must outlive the generation, each statement only its own step.
    void begin_pou(const st_syntax::Unit& unit, std::string_view line_source);
    void compile_body_statement(const st_syntax::Stmt& stmt);
    std::expected<zq_plc_types::CompiledModule, std::vector<Diagnostic>> finish_pou(
        std::string_view name);

    // Lets call statements of these units bind their arguments: inputs are stored into the
    // callee's slots before the call, outputs read after it. Call before compile_pou; the
    // callees must outlive the generator.
    void set_callees(std::span<const Callee> callees);
    // Where the code uses the callees' slots, in the order of the instructions.
    std::span<const CalleeSlotUse> callee_slot_uses() const;

    // After begin_pou: the unit's declared slots, their declared types, and the instances of
    // user function blocks among them.
    std::span<const zq_plc_types::VariableSlot> declared_slots() const;
    std::span<const st_syntax::TypeSpec* const> declared_slot_types() const;
    std::vector<BlockInstance> block_instances() const;

    InstanceCounts instance_counts() const;
    // After compile_pou, also when it failed.
    std::size_t slot_count() const;
    std::optional<std::size_t> variable_slot(std::string_view name) const;

  private:
    std::unique_ptr<Generator> generator_;
};

}  // namespace zq_stc::codegen
