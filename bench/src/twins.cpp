/*
 * Loads one Structured Text program twice and sets it against its Lua, LuaJIT and C++
 * counterparts, scan by scan. All loading comes first, and a failed load ends the check before the
 * first scan. After that each pass moves the simulated time on, runs every participant once and
 * compares the results at once, so the first difference or error is returned with its scan number.
 */
#include "twins.hpp"

#include "lua_program.hpp"
#include "luajit_program.hpp"
#include "native_programs.hpp"
#include "st_program.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <optional>

namespace tandrel_bench {
namespace {

constexpr int scans = 7;
constexpr std::chrono::milliseconds scan_period{1};

// REAL is single precision in the program and its C++ twin, double in Lua.
bool close_enough(double a, double b) {
    // The tolerance is absolute up to a magnitude of 1 and relative to a above it: for a = 2000 a
    // difference of 0.2 still passes. A NaN on either side makes the comparison false and so
    // counts as a difference.
    return std::abs(a - b) <= 1e-4 * std::max(1.0, std::abs(a));
}

// One scan, then the check variable.
std::expected<double, std::string> scan_value(StProgram& program, std::string_view variable) {
    // The scan has to come first, so that the number read is the one this scan left behind.
    if (auto ran = program.scan(); !ran) return std::unexpected(ran.error());
    auto value = program.number(variable);
    if (!value) return std::unexpected(fmt::format("the program has no scalar {}", variable));
    return *value;
}

}  // namespace

std::expected<void, std::string> check_twins(const TwinProgram& program) {
    auto clock = std::make_shared<zq_plc_runtime::ManualClock>();
    auto on_registers = StProgram::from_file(program_path(program.name, ".st"), clock);
    if (!on_registers) return std::unexpected(on_registers.error());
    auto on_stack = StProgram::from_file(program_path(program.name, ".st"), clock);
    if (!on_stack) return std::unexpected(on_stack.error());
    // Both copies come from the same source text; this switch is the only difference in how they
    // are set up.
    on_registers->set_register_code(true);
    on_stack->set_register_code(false);
    auto lua = LuaProgram::from_file(program_path(program.name, ".lua"));
    if (!lua) return std::unexpected(lua.error());
    // Where LuaJIT cannot be loaded (under the address sanitizer) the other twins still agree.
    std::optional<LuaJitProgram> luajit;
    if (LuaJitProgram::available()) {
        auto loaded = LuaJitProgram::from_file(luajit_twin_path(program.name));
        if (!loaded) return std::unexpected(loaded.error());
        luajit.emplace(std::move(*loaded));
    }
    auto native = make_native_program(program.name);
    if (!native) return std::unexpected(fmt::format("no C++ twin of {}", program.name));

    for (int scan = 1; scan <= scans; ++scan) {
        const std::int64_t now_ms = scan * scan_period.count();
        // Both Structured Text copies read this one clock, so it is set before either scans. The
        // twins get the same time as a number: in scan 3 both are at 3 ms.
        clock->set(scan_period * scan);
        auto register_value = scan_value(*on_registers, program.check_variable);
        if (!register_value) return std::unexpected(register_value.error());
        auto stack_value = scan_value(*on_stack, program.check_variable);
        if (!stack_value) return std::unexpected(stack_value.error());
        auto lua_value = lua->scan(now_ms);
        if (!lua_value) return std::unexpected(lua_value.error());
        // Starts as Lua's value, so that without LuaJIT the comparison below repeats the Lua one
        // and cannot fail by itself.
        std::expected<double, std::string> luajit_value = *lua_value;
        if (luajit) luajit_value = luajit->scan(now_ms);
        if (!luajit_value) return std::unexpected(luajit_value.error());
        const double native_value = native->scan(now_ms);
        // The two codes of our runtime must agree exactly; the twins within REAL's precision.
        if (*register_value != *stack_value || !close_enough(*stack_value, *lua_value) ||
            !close_enough(*stack_value, *luajit_value) ||
            !close_enough(*stack_value, native_value)) {
            return std::unexpected(fmt::format(
                "scan {}: {} is {} on the register code, {} on the stack code, {} in Lua, {} in "
                "LuaJIT, {} in C++",
                scan, program.check_variable, *register_value, *stack_value, *lua_value,
                *luajit_value, native_value));
        }
    }
    return {};
}

}  // namespace tandrel_bench
