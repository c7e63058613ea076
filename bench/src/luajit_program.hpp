#pragma once
// A LuaJIT twin of a benchmark program on LuaJIT's interpreter, its compiler off as
// `luajit -joff` runs, in this process beside Lua 5.4 so that both are measured alike. The
// library is loaded at first use with its own symbols bound first, since Lua 5.4's carry the
// same names; the address sanitizer refuses that binding, so there LuaJIT is unavailable.
//
//   if (LuaJitProgram::available()) auto twin = LuaJitProgram::from_file(path);
//   auto check = twin->scan(now_ms);   // the number `scan` returned, or LuaJIT's error text

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

struct lua_State;

namespace tandrel_bench {

class LuaJitProgram {
  public:
    // Nothing, or why LuaJIT cannot run in this process.
    static std::expected<void, std::string> available();
    static std::expected<LuaJitProgram, std::string> from_file(const std::filesystem::path& path);

    std::expected<double, std::string> scan(std::int64_t now_ms);

  private:
    struct Close {
        void operator()(lua_State* state) const;
    };

    LuaJitProgram(std::unique_ptr<lua_State, Close> state, int scan_ref)
        : state_(std::move(state)), scan_ref_(scan_ref) {}

    std::unique_ptr<lua_State, Close> state_;
    int scan_ref_;  // the function `scan`, held in the registry
};

}  // namespace tandrel_bench
