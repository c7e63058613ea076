#pragma once
// Joins compiled units into one module: every unit's slots, name constants and function-block
// instances come after those of the units before it, so its operands are shifted past them.

#include <zq_plc_types/module.hpp>
#include <zq_stc/codegen.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace zq_stc {

class ModuleLinker {
  public:
    // A unit's entry is recorded before it is compiled, at the next instruction index.
    void add_entry(const std::string& unit_name);
    void append(zq_plc_types::CompiledModule unit, const codegen::InstanceCounts& instances);

    std::size_t slot_count() const { return module_.variable_slots.size(); }
    std::size_t instruction_count() const { return module_.instructions.size(); }
    // Moves the operand of an instruction already appended, one that refers to another unit.
    void move_operand(std::size_t instruction, std::int32_t by) {
        *module_.instructions[instruction].operand += by;
    }
    zq_plc_types::CompiledModule take(std::string name);

  private:
    zq_plc_types::CompiledModule module_;
    codegen::InstanceCounts instances_;
};

}  // namespace zq_stc
