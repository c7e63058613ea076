// Turns the module's instructions into the loop's form once: operands decoded, jump targets
// absolute, constants and callees resolved, and superinstructions marked for the fast path.

#include "decoded.hpp"
#include "register_code.hpp"
#include "zq_plc_runtime/vm.hpp"

#include <zq_plc_types/module.hpp>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace zq_plc_runtime::vm {

using zq_plc_types::CompiledModule;
using zq_plc_types::Opcode;

namespace {

// Relies on the opcode bytes from Add to Modulo forming one block of integer operations; an opcode
// added between them would be fused as one.
bool is_integer_operation(std::uint8_t code) {
    return (code >= byte_of(Opcode::Add) && code <= byte_of(Opcode::Modulo)) ||
           fused::is_comparison(code);
}

// Values taken and pushed by a pure instruction; nothing for every other one.
std::optional<std::pair<int, int>> pure_stack_effect(std::uint8_t code) {
    const auto op = zq_plc_types::opcode_from_byte(code);
    if (!op) return std::nullopt;
    const auto& info = zq_plc_types::opcode_info(*op);
    // Returning nothing for an impure instruction is what ends the search in fuse_aggregates.
    if (!info.pure) return std::nullopt;
    return std::pair{info.takes, info.gives};
}

// Instructions that execution can reach other than from the instruction before them.
std::vector<bool> entry_points(const std::vector<Vm::Op>& plain, std::size_t count) {
    // The extra place is for the end marker, which a jump can target and a call in the last
    // instruction returns to. Jump operands must already be absolute here.
    std::vector<bool> entries(count + 1, false);
    for (std::size_t at = 0; at < count; ++at) {
        const std::uint8_t code = plain[at].code;
        if (code == byte_of(Opcode::Jump) || code == byte_of(Opcode::JumpIfFalse)) {
            entries[static_cast<std::size_t>(plain[at].arg)] = true;
        } else if (code == byte_of(Opcode::CallPou) && plain[at].arg >= 0) {
            entries[static_cast<std::size_t>(plain[at].arg)] = true;
            entries[at + 1] = true;  // where the call returns
        }
    }
    return entries;
}

// Longest run of pure instructions searched between an array's load and its indexing.
constexpr std::size_t array_window = 32;

}  // namespace

void Vm::decode(const CompiledModule& module) {
    const std::size_t count = module.instructions.size();
    const std::size_t names = module.name_constants.size();
    // The pool as texts, then as enumeration values; each half ends with the empty text that
    // an index outside the pool reads.
    constants_.reserve(2 * (names + 1));
    // With three names, texts take 0 to 2 and the first fallback 3, enumerations 4 to 6 and the
    // second fallback 7. PushEnum operand 1 therefore becomes 3 + 1 + 1 = 5; both operand
    // calculations below depend on this layout.
    for (const auto& name : module.name_constants) constants_.push_back(PlcValue::string(name));
    constants_.push_back(PlcValue::string(""));
    for (const auto& name : module.name_constants) {
        constants_.push_back(PlcValue::enumeration(name));
    }
    constants_.push_back(PlcValue::enumeration(""));

    const auto callee_entry = [&](std::size_t name_index) -> std::int64_t {
        const std::string_view name =
            name_index < names ? std::string_view(module.name_constants[name_index]) : "";
        // The first entry with the name wins. An entry index past the program is cut to the end
        // marker, so calling it runs no instruction.
        for (const auto& pou : module.pou_table) {
            if (pou.name == name)
                return static_cast<std::int64_t>(std::min(pou.entry_index, count));
        }
        return -1;  // calls nothing
    };

    plain_.reserve(count + 1);
    for (std::size_t at = 0; at < count; ++at) {
        const auto& instruction = module.instructions[at];
        const std::int32_t operand = instruction.operand.value_or(0);
        std::int64_t arg = operand;
        switch (instruction.opcode) {
            case Opcode::Jump:
            case Opcode::JumpIfFalse: {
                // Offsets count from the jump itself: operand -4 at instruction 10 leads to 6. The
                // sum is taken in 64 bits so that an extreme operand cannot overflow, and a target
                // outside the program becomes the end marker.
                const std::int64_t target = static_cast<std::int64_t>(at) + operand;
                arg = target < 0 || target >= static_cast<std::int64_t>(count)
                          ? static_cast<std::int64_t>(count)
                          : target;
                break;
            }
            case Opcode::PushString:
                arg = static_cast<std::int64_t>(std::min(index_operand(operand), names));
                break;
            case Opcode::PushEnum:
                arg =
                    static_cast<std::int64_t>(names + 1 + std::min(index_operand(operand), names));
                break;
            case Opcode::CallPou:
                arg = callee_entry(index_operand(operand));
                break;
            case Opcode::LoadArrayIndex:
            case Opcode::StoreArrayIndex:
                // Gets the optional operand rather than the defaulted one, because 0 is a valid
                // name index and a missing operand must mean no bounds.
                arg = array_bounds(module, instruction.operand);
                break;
            default:
                break;
        }
        plain_.push_back({byte_of(instruction.opcode), static_cast<std::int32_t>(arg)});
    }
    // instruction_count() is the size less this marker, and the look-ahead of the fusing code
    // reads it in place of an instruction past the end.
    plain_.push_back({end_marker, 0});
    // Both fast forms derive from the finished plain_, so they come after the marker. fuse() also
    // asks memory_ for its slot count, so the memory model has to be set up before decode runs.
    registers_ = std::make_shared<RegisterCode>(translate_registers(plain_, module.variable_slots));
    fuse();
}

// The index into bounds_ of the bounds an element instruction names, or -1: none (a module
// from before the bounds were checked), or a name constant of another form.
std::int64_t Vm::array_bounds(const CompiledModule& module, std::optional<std::int32_t> operand) {
    if (!operand || index_operand(*operand) >= module.name_constants.size()) return -1;
    auto bounds = zq_plc_types::parse_array_bounds(module.name_constants[index_operand(*operand)]);
    if (!bounds) return -1;
    // Each element instruction with valid bounds adds its own entry, even when several name the
    // same constant, so the new entry's index is the last one.
    bounds_.push_back(std::move(*bounds));
    return static_cast<std::int64_t>(bounds_.size() - 1);
}

void Vm::fuse() {
    // Each superinstruction replaces only the code at its first position, and the instructions it
    // covers stay behind it. Indices thus mean the same in both lists, and a jump into the middle
    // of a fused group still finds instructions to run.
    fast_ = plain_;
    // Stops one short of the last instruction, so that reading two places ahead reaches the end
    // marker at most.
    for (std::size_t at = 0; at + 1 < instruction_count(); ++at) {
        fast_[at].code = superinstruction_at(at);
    }
    // Runs second because it rewrites only loads that the first pass left as they were.
    fuse_aggregates();
}

// The superinstruction that starts at `at` (not the last instruction), or its own opcode.
std::uint8_t Vm::superinstruction_at(std::size_t at) const {
    const auto is = [&](std::size_t i, Opcode op) { return plain_[i].code == byte_of(op); };
    const std::uint8_t own = plain_[at].code;
    const bool literal = is(at, Opcode::PushBool) || is(at, Opcode::PushInt) ||
                         is(at, Opcode::PushReal) || is(at, Opcode::PushTime) ||
                         is(at, Opcode::PushDint);
    // The longest match depends on the order of these tests, each of which returns at once.
    if (literal && is(at + 1, Opcode::StoreVar)) return fused::const_store;
    if (is(at, Opcode::PushDint) && is_integer_operation(plain_[at + 1].code)) {
        return is(at + 2, Opcode::StoreVar) ? fused::const_operation_store : fused::const_operation;
    }
    // Here the literal is the left operand: `PushInt 5, LoadVar a, Sub` is 5 - a, so it needs
    // codes apart from the var_const ones, where the variable comes first.
    if ((is(at, Opcode::PushDint) || is(at, Opcode::PushInt)) && is(at + 1, Opcode::LoadVar) &&
        is_integer_operation(plain_[at + 2].code)) {
        const bool stored = at + 3 < instruction_count() && is(at + 3, Opcode::StoreVar);
        return stored ? fused::const_var_store : fused::const_var_push;
    }
    if (fused::is_comparison(own)) {
        return is(at + 1, Opcode::JumpIfFalse) ? fused::compare_branch : own;
    }
    if (fused::is_logic(own)) return is(at + 1, Opcode::JumpIfFalse) ? fused::logic_branch : own;
    // Only runs that begin with a variable load are left from here on.
    if (!is(at, Opcode::LoadVar)) return own;
    if (fused::is_logic(plain_[at + 1].code)) return fused::var_logic;
    if (is(at + 1, Opcode::StoreVar)) return fused::var_store;
    if (is(at + 1, Opcode::JumpIfFalse)) return fused::var_branch;
    if (is_integer_operation(plain_[at + 1].code)) {
        return is(at + 2, Opcode::StoreVar) ? fused::var_operation_store : fused::var_operation;
    }

    const std::uint8_t operation = plain_[at + 2].code;  // the end marker at worst
    const bool var_var = is(at + 1, Opcode::LoadVar);
    if (!is_integer_operation(operation) ||
        !(var_var || is(at + 1, Opcode::PushDint) || is(at + 1, Opcode::PushInt))) {
        // The load stays plain, which leaves it open to fuse_aggregates: `LoadVar arr, LoadVar i,
        // LoadArrayIndex` ends up here.
        return own;
    }
    const std::uint8_t after = at + 3 <= instruction_count() ? plain_[at + 3].code : end_marker;
    if (after == byte_of(Opcode::StoreVar)) {
        // The usual end of a counting loop: `LoadVar i, PushInt 1, Add, StoreVar i, Jump` becomes
        // a single var_const_store_jump.
        if (at + 4 < instruction_count() && is(at + 4, Opcode::Jump)) {
            return var_var ? fused::var_var_store_jump : fused::var_const_store_jump;
        }
        return var_var ? fused::var_var_store : fused::var_const_store;
    }
    // Only a comparison joins with the branch; an arithmetic result before JumpIfFalse is pushed
    // instead.
    if (after == byte_of(Opcode::JumpIfFalse) && fused::is_comparison(operation)) {
        return var_var ? fused::var_var_branch : fused::var_const_branch;
    }
    return var_var ? fused::var_var_push : fused::var_const_push;
}

// The superinstruction for `LoadVar a, LoadVar j, ...` whose array the `LoadArrayIndex` at `k`
// indexes.
std::uint8_t Vm::element_read(std::size_t at, std::size_t k,
                              const std::vector<bool>& entries) const {
    const auto is = [&](std::size_t i, Opcode op) { return plain_[i].code == byte_of(op); };
    // A store or branch is taken along only if no jump or call return lands inside the part that
    // would be joined.
    const bool stored = is(k + 1, Opcode::StoreVar) && !entries[k + 1];
    const bool compared = fused::is_comparison(plain_[k + 1].code) &&
                          is(k + 2, Opcode::JumpIfFalse) && !entries[k + 1] && !entries[k + 2];
    // The array's load and the index variable's load sit directly before the indexing, as in
    // arr[j].
    if (k == at + 2) {
        return stored     ? fused::element_at_var_store
               : compared ? fused::element_at_var_compare_branch
                          : fused::element_at_var;
    }
    const bool literal = is(at + 2, Opcode::PushDint) || is(at + 2, Opcode::PushInt);
    // The form arr[j + 1]: with the array's load at 10, j is at 11, the literal at 12, Add at 13
    // and the indexing at 14, which is at + 4.
    if (k == at + 4 && literal && (is(at + 3, Opcode::Add) || is(at + 3, Opcode::Sub))) {
        return stored     ? fused::element_at_var_const_store
               : compared ? fused::element_at_var_const_compare_branch
                          : fused::element_at_var_const;
    }
    // For other index expressions only the first two loads are joined, and the element_of_slot at
    // `k` still does the indexing.
    return fused::array_ref_var;
}

void Vm::fuse_aggregates() {
    const std::size_t count = instruction_count();
    const std::vector<bool> entries = entry_points(plain_, count);
    inside_array_run_.assign(count + 1, false);
    // Where the array is on the stack of the plain instructions but not in this code.
    const auto mark = [&](std::size_t at, std::size_t k) {
        // Marks `at` + 1 through `k`: for a load at 10 indexed at 12 these are 11 and 12. After
        // `k` both codes have the same stack again.
        std::fill(inside_array_run_.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                  inside_array_run_.begin() + static_cast<std::ptrdiff_t>(k) + 1, true);
    };
    const auto is = [&](std::size_t at, Opcode op) { return plain_[at].code == byte_of(op); };
    std::vector<std::pair<std::size_t, std::size_t>> reads;  // (LoadVar, LoadArrayIndex)
    for (std::size_t at = 0; at < count; ++at) {
        // A load that already starts a superinstruction is left alone.
        if (!is(at, Opcode::LoadVar) || fast_[at].code != plain_[at].code) continue;
        const std::int32_t slot = plain_[at].arg;
        if (is(at + 1, Opcode::LoadStructField) && !entries[at + 1]) {
            fast_[at].code = fused::field_of_slot;
            continue;
        }
        // The new field value already lies on the stack below the structure. Loading and storing
        // the same slot means the field can be replaced inside the variable; a different slot
        // would make it a copy into another variable.
        if (is(at + 1, Opcode::StoreStructField) && is(at + 2, Opcode::StoreVar) &&
            plain_[at + 2].arg == slot && !entries[at + 1] && !entries[at + 2]) {
            fast_[at].code = fused::store_field_of_slot;
            continue;
        }
        // Follow the stack depth above the array until an instruction indexes it.
        if (index_operand(slot) >= memory_.slot_count()) continue;  // LoadVar fails plainly
        // The array itself counts as 1, so an indexing read is due at depth 2 and a store at depth
        // 3. For arr[i + 1] the depth goes 1, 2, 3 and back to 2 after Add, where LoadArrayIndex
        // matches.
        int depth = 1;
        // An entry point ends the search: code arriving there from elsewhere has the array on its
        // stack, which the rewritten instruction at `k` does not expect.
        for (std::size_t k = at + 1; k < count && k <= at + array_window && !entries[k]; ++k) {
            if (depth == 2 && is(k, Opcode::LoadArrayIndex)) {
                fast_[at].code = fused::array_ref;
                // The operand now names the variable instead of the bounds; their index stays in
                // plain_, where bounds_at looks it up.
                fast_[k] = {fused::element_of_slot, slot};
                reads.emplace_back(at, k);
                mark(at, k);
                break;
            }
            if (depth == 3 && is(k, Opcode::StoreArrayIndex)) {
                // Fused only when the changed array goes back to the slot it came from, so that
                // the element can be replaced in place.
                if (is(k + 1, Opcode::StoreVar) && plain_[k + 1].arg == slot && !entries[k + 1]) {
                    const bool var_var =
                        k == at + 3 && is(at + 1, Opcode::LoadVar) && is(at + 2, Opcode::LoadVar);
                    fast_[at].code = var_var ? fused::store_element_var_var : fused::array_ref;
                    fast_[k] = {fused::store_element_of_slot, slot};
                    mark(at, k);
                }
                // This store takes the array either way, so there is nothing further to follow.
                break;
            }
            const auto effect = pure_stack_effect(plain_[k].code);
            // An impure instruction also stops the search, since the array now stays in its
            // variable and must not change before it is indexed. With depth 2, an instruction
            // taking two values would reach the array: 2 - 2 is below 1.
            if (!effect || depth - effect->first < 1) break;  // the array would be taken
            depth += effect->second - effect->first;
        }
    }
    // An `array_ref` followed by a `LoadVar` takes that load along (and the VarConst run it
    // starts), unless the load is an array reference itself (which pushes nothing).
    std::size_t next_read = 0;
    // Needs a pass of its own, because whether the load at `at` + 1 is an array reference is only
    // settled once the first pass has gone beyond it. `reads` is in ascending order, so one index
    // moving forward finds each match.
    for (std::size_t at = 0; at + 1 < count; ++at) {
        if (fast_[at].code != fused::array_ref) continue;
        while (next_read < reads.size() && reads[next_read].first < at) ++next_read;
        if (!is(at + 1, Opcode::LoadVar) || fast_[at + 1].code == fused::array_ref) continue;
        const bool read = next_read < reads.size() && reads[next_read].first == at;
        if (read) {
            fast_[at].code = element_read(at, reads[next_read].second, entries);
        } else {
            // What remains are element stores. In arr[i + 1] := x the index already starts a
            // var_const_push, which is taken along whole.
            fast_[at].code = fast_[at + 1].code == fused::var_const_push
                                 ? fused::array_ref_var_const
                                 : fused::array_ref_var;
        }
    }
}

}  // namespace zq_plc_runtime::vm
