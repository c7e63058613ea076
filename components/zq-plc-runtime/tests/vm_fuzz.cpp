// Runs arbitrary instruction lists. The interpreter must answer a result or an error for every
// one, and a scan of the register code and a scan of the stack code with superinstructions must
// each end exactly like a scan of the plain instructions: same result, variables, calls in
// progress and position, and the same stack after a success (what a failed scan leaves on the
// stack is never seen: the next scan starts with an empty one). A stack overflow is the one
// failure that may come at another place: the faster codes need less room on the stack than the
// plain instructions.
// The lists judged are those that keep no value on the operand stack where a jump goes back (to
// its own instruction or an earlier one), as every compiled program does: the compiler leaves
// the stack empty at the end of each statement, and loops jump back only between statements.
// The register code keeps each stack depth in a register of its own and may not carry a value
// around a loop where the plain instructions keep it on their stack; a list that does so is
// outside what the two codes must agree on, and is only run for the answer every list gets.
// Debugging must not change what a scan computes: a scan that pauses at a breakpoint, goes on
// in steps and resumes, followed by a scan without breakpoints, ends like two scans of the plain
// instructions, and it pauses at the same places with the same values whichever code the scans
// outside debugging run.

#include "code_comparison.hpp"

#include <zq_plc_types/module.hpp>
#include <zq_plc_types/opcode.hpp>
#include <zq_plc_types/value_format.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using zq_plc_runtime::Instant;
using zq_plc_runtime::testing::Code;
using zq_plc_runtime::testing::Outcome;
using zq_plc_runtime::testing::outcome_of;
using zq_plc_runtime::vm::Fault;
using zq_plc_runtime::vm::Vm;
using zq_plc_types::PlcValue;

// One variable of every kind, so that every instruction meets every kind.
std::vector<zq_plc_types::VariableSlot> variables() {
    return {{"b", PlcValue::boolean(false)},
            {"i", PlcValue::int_(3)},
            {"d", PlcValue::dint(-7)},
            {"r", PlcValue::real(1.5f)},
            {"t", PlcValue::time(100)},
            {"s", PlcValue::string("ab")},
            {"w", PlcValue::word(0xFF)},
            {"a", PlcValue::array({PlcValue::int_(1), PlcValue::int_(2), PlcValue::int_(3)})},
            {"p", PlcValue::structure({{"x", PlcValue::int_(1)}, {"y", PlcValue::boolean(true)}})},
            {"q", PlcValue::array({PlcValue::structure({{"id", PlcValue::int_(4)}}),
                                   PlcValue::structure({{"id", PlcValue::int_(5)}})})},
            {"e", PlcValue::enumeration("Red")}};
}

// Three bytes per instruction: the opcode, a small operand, and whether the operand is absent.
zq_plc_types::CompiledModule module_from(const std::uint8_t* data, std::size_t size) {
    zq_plc_types::CompiledModule module;
    module.name = "Fuzz";
    module.variable_slots = variables();
    // Element instructions whose operand is 4 to 7 name bounds, and fault outside them: those
    // of a whole array, or of one index of a larger one (read from its dimension's offsets).
    module.name_constants = {"ab",
                             "Fuzz",
                             "Sub",
                             "",
                             "a [1..3]",
                             "q [0..1]",
                             "a [0..1, 1..3] index 2",
                             "a [1..1, 1..3]"};
    module.pou_table = {{"Fuzz", 0}, {"Sub", size > 0 ? data[0] % 16u : 0u}};
    for (std::size_t at = 0; at + 3 <= size && module.instructions.size() < 256; at += 3) {
        const auto& info = zq_plc_types::opcode_table[data[at] % zq_plc_types::opcode_table.size()];
        const auto operand = static_cast<std::int32_t>(static_cast<std::int8_t>(data[at + 1]));
        const bool absent = (data[at + 2] & 1) != 0;
        const bool large = (data[at + 2] & 2) != 0;
        module.instructions.push_back(
            {info.opcode, absent ? std::nullopt : std::optional(large ? operand << 24 : operand)});
    }
    return module;
}

// Stands still for the program's timers, so that every way of running a program sees the same
// time, and ends an endless program through the interrupt after a number of watchdog readings
// (a paused and resumed scan reads no more often than one run straight through).
class StillClock final : public zq_plc_runtime::Clock {
  public:
    explicit StillClock(std::shared_ptr<std::atomic<bool>> interrupt)
        : interrupt_(std::move(interrupt)) {}
    Instant now() const override {
        if (++readings_ >= reading_limit) interrupt_->store(true);
        return Instant{0};
    }

  private:
    static constexpr std::size_t reading_limit = 3;  // as many as a ticking clock allows a scan
    std::shared_ptr<std::atomic<bool>> interrupt_;
    mutable std::size_t readings_ = 0;
};

// Where a debugging pass stands paused, and the values there.
std::string position(const Vm& vm) {
    std::string text = std::to_string(vm.pc()) + ":";
    for (std::size_t slot = 0; slot < vm.memory().slot_count(); ++slot) {
        text += zq_plc_types::debug_string(*vm.memory().get_by_index(slot)) + ",";
    }
    return text;
}

struct Debugged {
    Outcome end;
    std::vector<std::string> pauses;
    bool operator==(const Debugged&) const = default;
};

// Two scans: the first with a breakpoint, stepping `steps` instructions at each pause and then
// resuming, the second without breakpoints. Nothing when a scan was interrupted or overflowed,
// which may strike at other places in the other codes.
std::optional<Debugged> debugged_scans(const zq_plc_types::CompiledModule& module, Code code,
                                       std::size_t breakpoint, unsigned steps) {
    constexpr std::size_t pause_limit = 32;  // a breakpoint inside an endless loop
    auto interrupt = std::make_shared<std::atomic<bool>>(false);
    Vm vm(module, std::make_shared<StillClock>(interrupt));
    vm.set_interrupt(interrupt);
    vm.set_register_code(code == Code::Register);
    const bool debugging = code != Code::Plain;
    vm.add_breakpoint(debugging ? breakpoint : 1u << 30);
    Debugged out;
    std::string result;
    bool succeeded = false;
    for (int cycle = 0; cycle < 2; ++cycle) {
        auto run = vm.execute();
        while (run && vm.pass_in_progress()) {
            out.pauses.push_back(position(vm));
            for (unsigned k = 0; k < steps && run && vm.pass_in_progress(); ++k) run = vm.step();
            if (out.pauses.size() == pause_limit) vm.remove_breakpoint(breakpoint);
            if (run && vm.pass_in_progress()) run = vm.resume();
        }
        if (!run && (run.error().kind != Fault::Kind::Instruction ||
                     run.error().message == "Stack overflow")) {
            return std::nullopt;
        }
        result += run ? "ok;" : run.error().message + ";";
        succeeded = run.has_value();
        if (debugging) vm.remove_breakpoint(breakpoint);
    }
    out.end = outcome_of(vm, std::move(result), succeeded);
    return out;
}

// Whether a value may stay on the operand stack where a jump goes back: the most values the
// stack may hold at each instruction, over every way there. A unit's call is no jump in this
// sense: the callee counts from its own start (the caller's values wait below, untouched), and
// the caller goes on with its own count; where the count depends on the operand (MUX), the stack
// may hold any number.
bool keeps_values_across_a_backward_jump(const zq_plc_types::CompiledModule& module) {
    using zq_plc_types::Opcode;
    constexpr int any = 1 << 16;  // also the bound that ends a loop that grows the stack
    const auto& code = module.instructions;
    std::vector<int> most(code.size(), -1);
    std::vector<std::size_t> waiting;
    bool kept = false;
    const auto reach = [&](std::size_t from, std::int64_t to, int depth, bool jump = true) {
        if (to < 0 || to >= static_cast<std::int64_t>(code.size())) return;
        const auto at = static_cast<std::size_t>(to);
        if (jump && at <= from && depth > 0) kept = true;
        if (depth <= most[at]) return;
        most[at] = std::min(depth, any);
        waiting.push_back(at);
    };
    if (!code.empty()) reach(0, 0, 0, false);
    while (!waiting.empty() && !kept) {
        const std::size_t at = waiting.back();
        waiting.pop_back();
        const auto& instruction = code[at];
        const auto& info = *std::find_if(
            zq_plc_types::opcode_table.begin(), zq_plc_types::opcode_table.end(),
            [&](const zq_plc_types::OpcodeInfo& row) { return row.opcode == instruction.opcode; });
        const int depth = most[at];
        const bool known =
            depth < any && info.takes != zq_plc_types::varies && info.gives != zq_plc_types::varies;
        const int after = known ? std::max(0, depth - info.takes) + info.gives : any;
        const std::int64_t target = static_cast<std::int64_t>(at) + instruction.operand.value_or(0);
        switch (instruction.opcode) {
            case Opcode::Jump:
                if (instruction.operand) reach(at, target, after);
                break;
            case Opcode::JumpIfFalse:
                if (instruction.operand) reach(at, target, after);
                reach(at, static_cast<std::int64_t>(at) + 1, after);
                break;
            case Opcode::CallPou:
                for (const auto& unit : module.pou_table) {
                    reach(at, static_cast<std::int64_t>(unit.entry_index), 0, false);
                }
                reach(at, static_cast<std::int64_t>(at) + 1, depth);
                break;
            case Opcode::Return:
            case Opcode::Halt:
                break;
            default:
                reach(at, static_cast<std::int64_t>(at) + 1, after);
        }
    }
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto module = module_from(data, size);
    if (keeps_values_across_a_backward_jump(module)) {
        (void)zq_plc_runtime::testing::scan(module, Code::Plain);
        return 0;
    }
    if (!zq_plc_runtime::testing::codes_agree(module)) std::abort();
    if (module.instructions.empty()) return 0;
    const std::size_t breakpoint = data[size - 1] % module.instructions.size();
    const unsigned steps = data[size - 1] % 4;
    const auto straight = debugged_scans(module, Code::Plain, breakpoint, steps);
    const auto on_stack = debugged_scans(module, Code::Stack, breakpoint, steps);
    const auto on_registers = debugged_scans(module, Code::Register, breakpoint, steps);
    if (!straight || !on_stack || !on_registers) return 0;
    if (!(on_stack->end == straight->end) || !(on_registers == on_stack)) std::abort();
    return 0;
}
