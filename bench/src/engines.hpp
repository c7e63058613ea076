#pragma once
// The five ways a twin program runs, and one program made ready to scan on one of them.
//
//   auto scanner = make_scanner("bubble_sort", Engine::register_code);
//   (*scanner)->scan();   // one scan under the host's clock, or an error text

#include <array>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tandrel_bench {

enum class Engine {
    register_code,  // our runtime, scans on the register code translated at load
    stack_code,     // our runtime, scans on the stack code
    lua,
    luajit,  // LuaJIT's interpreter, its compiler off
    native,
};

struct EngineName {
    Engine engine;
    std::string_view key;    // in benchmark names: "scan/<program>/<key>"
    std::string_view label;  // in the table
};

// In the order of `Engine`.
inline constexpr std::array<EngineName, 5> engines{{
    {Engine::register_code, "register", "ours, register"},
    {Engine::stack_code, "stack", "ours, stack"},
    {Engine::lua, "lua", "Lua 5.4"},
    {Engine::luajit, "luajit", "LuaJIT -joff"},
    {Engine::native, "c++", "C++"},
}};

constexpr const EngineName& name_of(Engine engine) {
    return engines[static_cast<std::size_t>(engine)];
}

constexpr bool is_ours(Engine engine) {
    return engine == Engine::register_code || engine == Engine::stack_code;
}

class Scanner {
  public:
    virtual ~Scanner() = default;
    virtual std::expected<void, std::string> scan() = 0;
};

std::expected<std::unique_ptr<Scanner>, std::string> make_scanner(std::string_view program,
                                                                  Engine engine);
// A Structured Text file on our runtime (the shipped samples).
std::expected<std::unique_ptr<Scanner>, std::string> make_st_scanner(
    const std::filesystem::path& source, bool register_code);

}  // namespace tandrel_bench
