#pragma once
// A Lua 5.4 twin of a benchmark program, in this process through Lua's C API. The chunk is
// loaded and run once; each scan calls its global function `scan(now_ms)` and takes the one
// number it returns, so a measurement holds only the work and the call.
//
//   auto twin = LuaProgram::from_file(path);
//   auto check = twin->scan(now_ms);   // the number `scan` returned, or Lua's error text

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

struct lua_State;

namespace tandrel_bench {

class LuaProgram {
  public:
    static std::expected<LuaProgram, std::string> from_file(const std::filesystem::path& path);

    std::expected<double, std::string> scan(std::int64_t now_ms);

  private:
    struct Close {
        void operator()(lua_State* state) const;
    };

    LuaProgram(std::unique_ptr<lua_State, Close> state, int scan_ref)
        : state_(std::move(state)), scan_ref_(scan_ref) {}

    std::unique_ptr<lua_State, Close> state_;
    int scan_ref_;  // the function `scan`, held in the registry
};

}  // namespace tandrel_bench
