#include "luajit_program.hpp"

#include <fmt/format.h>
// Only the declarations and constants of LuaJIT's API: its functions are called through the
// pointers taken from the library, never by name, which in this process is Lua 5.4's.
#include <luajit-2.1/lauxlib.h>
#include <luajit-2.1/lua.h>
#include <luajit-2.1/luajit.h>
#include <luajit-2.1/lualib.h>

#include <dlfcn.h>

namespace tandrel_bench {
namespace {

// LuaJIT's functions that a twin needs, bound to the library loaded once for the process.
struct Api {
    decltype(&::luaL_newstate) newstate = nullptr;
    decltype(&::luaL_openlibs) openlibs = nullptr;
    decltype(&::luaL_loadfile) loadfile = nullptr;
    decltype(&::luaL_ref) ref = nullptr;
    decltype(&::luaJIT_setmode) setmode = nullptr;
    decltype(&::lua_close) close = nullptr;
    decltype(&::lua_pcall) pcall = nullptr;
    decltype(&::lua_getfield) getfield = nullptr;
    decltype(&::lua_type) type = nullptr;
    decltype(&::lua_rawgeti) rawgeti = nullptr;
    decltype(&::lua_pushinteger) pushinteger = nullptr;
    decltype(&::lua_tonumber) tonumber = nullptr;
    decltype(&::lua_tolstring) tolstring = nullptr;
    decltype(&::lua_settop) settop = nullptr;
};

template <typename Function>
bool bind(void* library, Function& function, const char* name) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

std::expected<Api, std::string> load_api() {
#if defined(__SANITIZE_ADDRESS__)
    return std::unexpected("LuaJIT is not loaded under the address sanitizer");
#else
    // RTLD_DEEPBIND: the library's calls of its own API must not reach Lua 5.4's functions.
    void* library = ::dlopen(TANDREL_LUAJIT_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!library) return std::unexpected(fmt::format("cannot load LuaJIT: {}", ::dlerror()));
    Api api;
    const bool bound =
        bind(library, api.newstate, "luaL_newstate") &&
        bind(library, api.openlibs, "luaL_openlibs") &&
        bind(library, api.loadfile, "luaL_loadfile") && bind(library, api.ref, "luaL_ref") &&
        bind(library, api.setmode, "luaJIT_setmode") && bind(library, api.close, "lua_close") &&
        bind(library, api.pcall, "lua_pcall") && bind(library, api.getfield, "lua_getfield") &&
        bind(library, api.type, "lua_type") && bind(library, api.rawgeti, "lua_rawgeti") &&
        bind(library, api.pushinteger, "lua_pushinteger") &&
        bind(library, api.tonumber, "lua_tonumber") &&
        bind(library, api.tolstring, "lua_tolstring") && bind(library, api.settop, "lua_settop");
    if (!bound) return std::unexpected(fmt::format("LuaJIT lacks a function: {}", ::dlerror()));
    return api;
#endif
}

const std::expected<Api, std::string>& api() {
    static const std::expected<Api, std::string> loaded = load_api();
    return loaded;
}

// The error value on top of the stack as text, popped.
std::string pop_error(const Api& lj, lua_State* state) {
    const char* text = lj.tolstring(state, -1, nullptr);
    std::string message = text ? text : "(error object is not a string)";
    lj.settop(state, -2);
    return message;
}

}  // namespace

void LuaJitProgram::Close::operator()(lua_State* state) const {
    api()->close(state);
}

std::expected<void, std::string> LuaJitProgram::available() {
    if (!api()) return std::unexpected(api().error());
    return {};
}

std::expected<LuaJitProgram, std::string> LuaJitProgram::from_file(
    const std::filesystem::path& path) {
    if (!api()) return std::unexpected(api().error());
    const Api& lj = *api();
    std::unique_ptr<lua_State, Close> owned(lj.newstate());
    if (!owned) return std::unexpected("LuaJIT cannot allocate a state");
    lua_State* state = owned.get();
    lj.openlibs(state);
    // After the libraries, whose `jit` library turns the compiler on, and before the chunk
    // runs, so that no trace is ever recorded: the interpreter alone.
    if (!lj.setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF)) {
        return std::unexpected("LuaJIT cannot turn its compiler off");
    }
    if (lj.loadfile(state, path.c_str()) != LUA_OK || lj.pcall(state, 0, 0, 0) != LUA_OK) {
        return std::unexpected(pop_error(lj, state));
    }
    lj.getfield(state, LUA_GLOBALSINDEX, "scan");
    if (lj.type(state, -1) != LUA_TFUNCTION) {
        lj.settop(state, -2);
        return std::unexpected(fmt::format("{} defines no function scan", path.string()));
    }
    const int ref = lj.ref(state, LUA_REGISTRYINDEX);
    return LuaJitProgram(std::move(owned), ref);
}

std::expected<double, std::string> LuaJitProgram::scan(std::int64_t now_ms) {
    const Api& lj = *api();
    lua_State* state = state_.get();
    lj.rawgeti(state, LUA_REGISTRYINDEX, scan_ref_);
    lj.pushinteger(state, static_cast<lua_Integer>(now_ms));
    if (lj.pcall(state, 1, 1, 0) != LUA_OK) return std::unexpected(pop_error(lj, state));
    const double result = lj.tonumber(state, -1);
    lj.settop(state, -2);
    return result;
}

}  // namespace tandrel_bench
