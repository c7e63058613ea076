#pragma once
// Joins compiled units into one module: every unit's slots, name constants and function-block
// instances come after those of the units before it, so its operands are shifted past them.

#include <zq_plc_types/module.hpp>
#include <zq_stc/codegen.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zq_stc {

class ModuleLinker {
  public:
    // A unit's entry is recorded before it is compiled, at the next instruction index.
    void add_entry(const std::string& unit_name);
    // `kept`: a copy of the unit's code is kept for the instances of it (append_copy); `uses`
    // are its instructions that refer to other units' slots.
    void append(zq_plc_types::CompiledModule unit, const codegen::InstanceCounts& instances,
                std::span<const codegen::CalleeSlotUse> uses = {}, bool kept = false);
    // Where a copy of a unit's code for one instance goes: its entry, the prefix of the
    // instance's variable names ("a."), and its first `declared` slots, the instance's, from
    // `first_slot` on.
    struct CopyPlace {
        std::string entry;
        std::string prefix;
        std::int32_t first_slot = 0;
        std::size_t declared = 0;
    };
    // A copy of the kept code of the `unit`-th unit appended, for one instance: its slots past
    // the declared ones stay the unit's own; the slots of other units it uses are theirs
    // (`unit_first_slots`); its name constants are renamed by `renames`, and the arrays its
    // faults name carry the instance's prefix; its standard function blocks are new ones.
    void append_copy(std::size_t unit, const CopyPlace& place,
                     std::span<const std::int32_t> unit_first_slots,
                     std::span<const std::pair<std::string, std::string>> renames);

    std::size_t slot_count() const { return module_.variable_slots.size(); }
    std::size_t instruction_count() const { return module_.instructions.size(); }
    // Moves the operand of an instruction already appended, one that refers to another unit.
    void move_operand(std::size_t instruction, std::int32_t by) {
        *module_.instructions[instruction].operand += by;
    }
    zq_plc_types::CompiledModule take(std::string name);

  private:
    struct KeptUnit {
        zq_plc_types::CompiledModule code;
        codegen::InstanceCounts instances;
        std::vector<codegen::CalleeSlotUse> uses;
        std::int32_t first_slot = 0;
    };

    zq_plc_types::CompiledModule module_;
    codegen::InstanceCounts instances_;
    std::vector<std::optional<KeptUnit>> kept_;  // per unit appended
};

}  // namespace zq_stc
