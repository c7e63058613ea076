/*
 * Runs a Lua 5.4 file once, keeps its scan function in the registry and calls that function for
 * each scan. A scan leaves the Lua stack as it found it, on success and on error, so repeated
 * scans do not grow it.
 */
#include "lua_program.hpp"

#include <fmt/format.h>
#include <lua.hpp>

namespace tandrel_bench {
namespace {

// The error value on top of the stack as text, popped.
std::string pop_error(lua_State* state) {
    const char* text = lua_tostring(state, -1);
    // Copied before the pop, after which Lua may free the string; lua_tostring gives null for an
    // error value such as a table.
    std::string message = text ? text : "(error object is not a string)";
    lua_pop(state, 1);
    return message;
}

}  // namespace

void LuaProgram::Close::operator()(lua_State* state) const {
    lua_close(state);
}

std::expected<LuaProgram, std::string> LuaProgram::from_file(const std::filesystem::path& path) {
    std::unique_ptr<lua_State, Close> owned(luaL_newstate());
    if (!owned) return std::unexpected("Lua cannot allocate a state");
    lua_State* state = owned.get();
    luaL_openlibs(state);
    if (luaL_loadfile(state, path.c_str()) != LUA_OK || lua_pcall(state, 0, 0, 0) != LUA_OK) {
        return std::unexpected(pop_error(state));
    }
    if (lua_getglobal(state, "scan") != LUA_TFUNCTION) {
        lua_pop(state, 1);
        return std::unexpected(fmt::format("{} defines no function scan", path.string()));
    }
    // luaL_ref pops the function and keeps it alive; a script that later reassigns the global scan
    // does not change what is called.
    const int ref = luaL_ref(state, LUA_REGISTRYINDEX);
    return LuaProgram(std::move(owned), ref);
}

std::expected<double, std::string> LuaProgram::scan(std::int64_t now_ms) {
    lua_State* state = state_.get();
    lua_rawgeti(state, LUA_REGISTRYINDEX, scan_ref_);
    lua_pushinteger(state, now_ms);
    if (lua_pcall(state, 1, 1, 0) != LUA_OK) return std::unexpected(pop_error(state));
    // A result that is not a number reads as 0, not as an error.
    const double result = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return result;
}

}  // namespace tandrel_bench
