/*
 * Joins separately compiled units into one module. A unit's operands number its slots, constants
 * and block instances on their own, so append shifts them by what the module already holds before
 * moving the unit's lists to the end. A unit appended with kept set can later be emitted again by
 * append_copy, which gives the copy its own entry, constants and instance numbers but points its
 * variables at slots that already exist. The running totals in instances_ and the sizes of the
 * module's lists are the shared state, so each offset must be read before the lists grow. take
 * hands the module out at the end.
 */
#include "linker.hpp"

#include <zq_plc_types/array_bounds.hpp>

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zq_stc {

using zq_plc_types::Opcode;

namespace {

// How far each numbering of a unit moves: the amounts added to operands that name a slot, a
// constant or a block instance.
struct Offsets {
    std::int32_t slots = 0;
    std::int32_t constants = 0;
    codegen::InstanceCounts instances;
};

// The amount to add depends on what the opcode's operand refers to. Opcodes not listed, jumps
// among them, get 0 and keep their operand, so it must not depend on where the unit lands. A new
// opcode that names a slot, constant or instance needs a case here.
std::int32_t offset_for(Opcode op, const Offsets& offsets) {
    switch (op) {
        case Opcode::LoadVar:
        case Opcode::StoreVar:
            return offsets.slots;
        case Opcode::CallPou:
        case Opcode::PushString:
        case Opcode::PushEnum:
        case Opcode::LoadArrayIndex:  // the array's bounds
        case Opcode::StoreArrayIndex:
            return offsets.constants;
        case Opcode::TonCall:
        case Opcode::TofCall:
        case Opcode::TpCall:
            return offsets.instances.timers;
        case Opcode::CtuCall:
        case Opcode::CtdCall:
        case Opcode::CtudCall:
            return offsets.instances.counters;
        case Opcode::RTrigCall:
        case Opcode::FTrigCall:
            return offsets.instances.edges;
        default:
            return 0;
    }
}

// Moves the items of `from` to the end of `to`: the whole list when `to` is empty, so that the
// first unit's code is not copied.
template <typename T>
void append_all(std::vector<T>& to, std::vector<T>&& from) {
    if (to.empty()) {
        to = std::move(from);
    } else {
        to.insert(to.end(), std::make_move_iterator(from.begin()),
                  std::make_move_iterator(from.end()));
    }
}

}  // namespace

void ModuleLinker::add_entry(const std::string& unit_name) {
    // The entry is the next instruction to be added, so this has to run before the unit's append.
    // append records no entry itself, while append_copy does.
    module_.pou_table.push_back({unit_name, module_.instructions.size()});
}

void ModuleLinker::append(zq_plc_types::CompiledModule unit,
                          const codegen::InstanceCounts& instances,
                          std::span<const codegen::CalleeSlotUse> uses, bool kept) {
    const Offsets offsets{static_cast<std::int32_t>(module_.variable_slots.size()),
                          static_cast<std::int32_t>(module_.name_constants.size()), instances_};
    // A unit reached through CallPou returns to its caller: its end is a Return, which ends
    // the scan as well when the unit was not called. The closing Halt stays as the last
    // instruction, one further on.
    const zq_plc_types::LineEntry end = unit.line_map.back();
    // The unit needs at least one instruction and one line entry. If the Halt is at 4 and the last
    // line entry points there, the Return takes 4, the Halt moves to 5, and the entry added below
    // gives 5 the same line. A jump to the old end now meets the Return.
    unit.instructions.insert(unit.instructions.end() - 1, {Opcode::Return, std::nullopt});
    unit.line_map.push_back({end.instruction_index + 1, end.line});

    // Every append adds an element, kept or not, so that the unit number given to append_copy
    // matches the order of the append calls.
    kept_.emplace_back();
    if (kept) {
        // Copied before the operands are shifted, so append_copy can move them from the unit's own
        // numbering. The last member records where the unit's slots begin in the module.
        kept_.back() = KeptUnit{unit,
                                instances,
                                {uses.begin(), uses.end()},
                                static_cast<std::int32_t>(module_.variable_slots.size())};
    }
    const std::size_t base = module_.instructions.size();
    for (zq_plc_types::Instruction& instruction : unit.instructions) {
        if (instruction.operand) *instruction.operand += offset_for(instruction.opcode, offsets);
    }
    for (zq_plc_types::LineEntry& entry : unit.line_map) entry.instruction_index += base;
    append_all(module_.instructions, std::move(unit.instructions));
    append_all(module_.variable_slots, std::move(unit.variable_slots));
    append_all(module_.name_constants, std::move(unit.name_constants));
    append_all(module_.line_map, std::move(unit.line_map));
    instances_.timers += instances.timers;
    instances_.counters += instances.counters;
    instances_.edges += instances.edges;
}

void ModuleLinker::append_copy(std::size_t unit, const CopyPlace& place,
                               std::span<const std::int32_t> unit_first_slots,
                               std::span<const std::pair<std::string, std::string>> renames) {
    // The unit must have been appended with kept set; otherwise there is nothing here to
    // dereference.
    const KeptUnit& kept = *kept_[unit];
    // The slot offset is 0 because LoadVar and StoreVar are handled separately below and never
    // reach offset_for.
    const Offsets offsets{0, static_cast<std::int32_t>(module_.name_constants.size()), instances_};
    std::unordered_map<std::size_t, std::size_t> other_units;
    for (const codegen::CalleeSlotUse& use : kept.uses) {
        other_units.emplace(use.instruction, use.callee);
    }
    const std::size_t base = module_.instructions.size();
    module_.pou_table.push_back({place.entry, base});
    // Constants are copied one for one, so constant k lands at offsets.constants + k even when its
    // text is replaced. A rename thereby redirects the instructions that use that constant, such
    // as a CallPou.
    for (const std::string& constant : kept.code.name_constants) {
        auto renamed = std::find_if(renames.begin(), renames.end(),
                                    [&](const auto& rename) { return rename.first == constant; });
        module_.name_constants.push_back(renamed == renames.end() ? constant : renamed->second);
    }
    std::unordered_map<std::int32_t, std::int32_t> instance_bounds;  // by the unit's constant
    auto bounds_of_instance = [&](std::int32_t constant) {
        // Starts with the plain copy's position as the answer. If the text parses as bounds, a
        // prefixed version is added behind the copies and remembered for later uses. With 3
        // constants copied to 40..42, constant 1 starts as 41 and becomes 43 if it is the first
        // such bounds; the text at 41 stays for other instructions.
        auto [it, fresh] = instance_bounds.try_emplace(constant, constant + offsets.constants);
        if (!fresh) return it->second;
        auto bounds = zq_plc_types::parse_array_bounds(
            kept.code.name_constants[static_cast<std::size_t>(constant)]);
        if (!bounds) return it->second;
        it->second = static_cast<std::int32_t>(module_.name_constants.size());
        module_.name_constants.push_back(
            zq_plc_types::array_bounds_text(place.prefix + bounds->name, bounds->ranges));
        return it->second;
    };
    for (std::size_t k = 0; k < kept.code.instructions.size(); ++k) {
        // Worked on as a copy, because the kept code must stay unshifted for further calls.
        zq_plc_types::Instruction instruction = kept.code.instructions[k];
        const Opcode op = instruction.opcode;
        if (!instruction.operand) {
            // nothing to move
        } else if (op == Opcode::LoadVar || op == Opcode::StoreVar) {
            std::int32_t& slot = *instruction.operand;
            // A slot recorded in uses belongs to another unit and counts from that unit's first
            // slot.
            if (auto other = other_units.find(k); other != other_units.end()) {
                slot += unit_first_slots[other->second];
            } else {
                // Declared slots move to this copy's place, while the rest stay with the slots of
                // the unit's first appearance and are shared by its copies. With declared = 4,
                // place.first_slot = 20 and kept.first_slot = 100, slot 2 becomes 22 and slot 5
                // becomes 105.
                const bool declared = slot >= 0 && static_cast<std::size_t>(slot) < place.declared;
                slot += declared ? place.first_slot : kept.first_slot;
            }
        } else if ((op == Opcode::LoadArrayIndex || op == Opcode::StoreArrayIndex) &&
                   *instruction.operand >= 0 &&
                   static_cast<std::size_t>(*instruction.operand) <
                       kept.code.name_constants.size()) {
            *instruction.operand = bounds_of_instance(*instruction.operand);
        } else {
            *instruction.operand += offset_for(op, offsets);
        }
        module_.instructions.push_back(instruction);
    }
    for (const zq_plc_types::LineEntry& line : kept.code.line_map) {
        module_.line_map.push_back({line.instruction_index + base, line.line});
    }
    // Each copy takes instance numbers of its own, so its timers, counters and edges keep separate
    // state from those of other copies.
    instances_.timers += kept.instances.timers;
    instances_.counters += kept.instances.counters;
    instances_.edges += kept.instances.edges;
}

zq_plc_types::CompiledModule ModuleLinker::take(std::string name) {
    module_.name = std::move(name);
    // Leaves module_ moved from, so this has to be the last call on the linker.
    return std::move(module_);
}

}  // namespace zq_stc
