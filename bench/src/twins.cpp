#include "twins.hpp"

#include "lua_program.hpp"
#include "native_programs.hpp"
#include "st_program.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>

namespace tandrel_bench {
namespace {

constexpr int kScans = 7;
constexpr std::chrono::milliseconds kScanPeriod{1};

// REAL is single precision in the program and its C++ twin, double in Lua.
bool close_enough(double a, double b) {
    return std::abs(a - b) <= 1e-4 * std::max(1.0, std::abs(a));
}

}  // namespace

std::expected<void, std::string> check_twins(const TwinProgram& program) {
    auto clock = std::make_shared<zq_plc_runtime::ManualClock>();
    auto ours = StProgram::from_file(program_path(program.name, ".st"), clock);
    if (!ours) return std::unexpected(ours.error());
    auto lua = LuaProgram::from_file(program_path(program.name, ".lua"));
    if (!lua) return std::unexpected(lua.error());
    auto native = make_native_program(program.name);
    if (!native) return std::unexpected(fmt::format("no C++ twin of {}", program.name));

    for (int scan = 1; scan <= kScans; ++scan) {
        const std::int64_t now_ms = scan * kScanPeriod.count();
        clock->set(kScanPeriod * scan);
        if (auto ran = ours->scan(); !ran) return std::unexpected(ran.error());
        const auto st_value = ours->number(program.check_variable);
        if (!st_value) {
            return std::unexpected(
                fmt::format("{} has no scalar {}", program.name, program.check_variable));
        }
        auto lua_value = lua->scan(now_ms);
        if (!lua_value) return std::unexpected(lua_value.error());
        const double native_value = native->scan(now_ms);
        if (!close_enough(*st_value, *lua_value) || !close_enough(*st_value, native_value)) {
            return std::unexpected(fmt::format("scan {}: {} is {} here, {} in Lua, {} in C++", scan,
                                               program.check_variable, *st_value, *lua_value,
                                               native_value));
        }
    }
    return {};
}

}  // namespace tandrel_bench
