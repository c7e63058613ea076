#pragma once
// A module scanned on the register code, on the stack code with superinstructions and on the
// plain instructions, for the fuzz targets that compare the three: each must end exactly like
// the plain instructions (same result, variables, calls in progress and position, and the same
// stack after a success). A scan stopped by the watchdog or a stack overflow counts only as
// stopped: where it struck depends on the code it ran.

#include "test_clocks.hpp"
#include "zq_plc_runtime/vm.hpp"

#include <zq_plc_types/module.hpp>
#include <zq_plc_types/value_format.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zq_plc_runtime::testing {

// Values as debug texts, since a NaN equals nothing, not even itself. The texts stop at a depth
// and size: a program that stores a structure into its own field doubles it at every scan.
struct Outcome {
    std::string result;
    std::vector<std::string> variables;
    std::vector<std::string> stack;
    std::vector<std::uint32_t> calls;
    std::size_t pc = 0;
    bool operator==(const Outcome&) const = default;
};

enum class Code { Register, Stack, Plain };

inline Outcome outcome_of(const vm::Vm& vm, std::string result, bool succeeded) {
    Outcome out;
    out.result = std::move(result);
    for (std::size_t slot = 0; slot < vm.memory().slot_count(); ++slot) {
        out.variables.push_back(zq_plc_types::debug_string(*vm.memory().get_by_index(slot)));
    }
    if (succeeded) {
        for (const zq_plc_types::PlcValue& v : vm.stack())
            out.stack.push_back(zq_plc_types::debug_string(v));
    }
    out.calls.assign(vm.call_stack().begin(), vm.call_stack().end());
    out.pc = vm.pc();
    return out;
}

inline Outcome scan(const zq_plc_types::CompiledModule& module, Code code) {
    using namespace std::chrono_literals;
    // The clock moves at every reading, so an endless loop meets the deadline.
    auto clock = std::make_shared<TickingClock>(1ms);
    vm::Vm vm(module, clock);
    vm.set_register_code(code == Code::Register);
    if (code == Code::Plain) vm.add_breakpoint(1u << 30);  // never reached
    Outcome out;
    bool succeeded = false;
    for (int cycle = 0; cycle < 2; ++cycle) {
        const auto run = vm.execute(clock->now() + 2ms);
        if (!run && (run.error().kind == zq_plc_runtime::vm::Fault::Kind::Watchdog ||
                     run.error().message == "Stack overflow")) {
            out.result += "stopped;";  // where it struck depends on the code it ran
            return out;
        }
        out.result += run ? "ok;" : run.error().message + ";";
        succeeded = run.has_value();
    }
    return outcome_of(vm, std::move(out.result), succeeded);
}

// Whether the register code and the stack code both end two scans as the plain instructions do.
inline bool codes_agree(const zq_plc_types::CompiledModule& module) {
    const Outcome plain = scan(module, Code::Plain);
    return scan(module, Code::Stack) == plain && scan(module, Code::Register) == plain;
}

}  // namespace zq_plc_runtime::testing
