#pragma once
// The programs the benchmark runs. Twin programs live in bench/programs as <name>.st with a Lua
// twin <name>.lua and a C++ twin (native_programs.hpp); the shipped samples, which the build
// writes from the backend's sample table, run on our engine alone.

#include <array>
#include <filesystem>
#include <string_view>

namespace tandrel_bench {

struct TwinProgram {
    std::string_view name;
    // The Structured Text variable that holds what the twins' `scan` answers.
    std::string_view check_variable;
};

inline constexpr std::array<TwinProgram, 14> twin_programs{{
    {"int_logic", "acc"},
    {"real_math", "sum"},
    {"bubble_sort", "ends"},
    {"state_machine", "jumps"},
    {"function_blocks", "total"},
    {"pid_loop", "iae"},
    {"matrix_product", "trace"},
    {"bool_toggle", "lit"},
    {"string_building", "chars"},
    {"timers", "outputs_on"},
    {"unit_calls", "total"},
    {"fifo_records", "checksum"},
    {"recipe_lookup", "cost"},
    {"int_arrays", "total"},
}};

inline constexpr std::array<std::string_view, 8> sample_programs{
    "counter",   "traffic-light", "motor-control", "tank-level",
    "ton-timer", "counter-fb",    "esp32-blink",   "esp32-relay-chase"};

// bench/programs/<name><extension>, e.g. program_path("int_logic", ".lua").
std::filesystem::path program_path(std::string_view name, std::string_view extension);
// LuaJIT's twin: <name>.luajit.lua where Lua 5.4's uses what LuaJIT lacks (integer division,
// the bitwise operators), otherwise <name>.lua.
std::filesystem::path luajit_twin_path(std::string_view name);
std::filesystem::path sample_path(std::string_view id);

}  // namespace tandrel_bench
