/*
 * Puts the ways of running a program behind the one Scanner interface. make_scanner picks the file
 * or the built-in twin for an engine, loads it and moves it into an adapter, so a load failure
 * comes back as text before any scan. Each scan() of an adapter then runs the program once; the
 * twins are handed the time with the call, while the Structured Text program is called without
 * one.
 */
#include "engines.hpp"

#include "lua_program.hpp"
#include "luajit_program.hpp"
#include "native_programs.hpp"
#include "programs.hpp"
#include "st_program.hpp"

#include <fmt/format.h>

#include <chrono>

namespace tandrel_bench {
namespace {

// The twins' clock: what our runtime's timers read, in milliseconds.
std::int64_t now_ms() {
    // A steady clock is not moved by changes to the system time, so the time handed to the twins
    // never goes back.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class StScanner final : public Scanner {
  public:
    explicit StScanner(StProgram program) : program_(std::move(program)) {}
    std::expected<void, std::string> scan() override { return program_.scan(); }

  private:
    StProgram program_;
};

// Lua 5.4 or LuaJIT.
template <typename Program>
class LuaScanner final : public Scanner {
  public:
    explicit LuaScanner(Program program) : program_(std::move(program)) {}
    std::expected<void, std::string> scan() override {
        // The twin's number is dropped here; only its error text is passed on.
        auto result = program_.scan(now_ms());
        if (!result) return std::unexpected(result.error());
        return {};
    }

  private:
    Program program_;
};

class NativeScanner final : public Scanner {
  public:
    // The program must not be null: scan() dereferences it unchecked, and make_scanner turns a
    // null twin into an error first.
    explicit NativeScanner(std::unique_ptr<NativeProgram> program) : program_(std::move(program)) {}
    std::expected<void, std::string> scan() override {
        last_ = program_->scan(now_ms());
        return {};
    }

  private:
    std::unique_ptr<NativeProgram> program_;
    // Kept, so that the answer is not optimised away.
    volatile double last_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<Scanner>, std::string> make_st_scanner(
    const std::filesystem::path& source, bool register_code) {
    auto program = StProgram::from_file(source);
    if (!program) return std::unexpected(program.error());
    // Set before the move, because the scanner offers no way to switch code later.
    program->set_register_code(register_code);
    return std::make_unique<StScanner>(std::move(*program));
}

std::expected<std::unique_ptr<Scanner>, std::string> make_scanner(std::string_view program,
                                                                  Engine engine) {
    switch (engine) {
        case Engine::register_code:
        case Engine::stack_code:
            // Both engines load the same .st file; only the flag differs, true for register_code
            // and false for stack_code.
            return make_st_scanner(program_path(program, ".st"), engine == Engine::register_code);
        case Engine::lua: {
            auto twin = LuaProgram::from_file(program_path(program, ".lua"));
            if (!twin) return std::unexpected(twin.error());
            return std::make_unique<LuaScanner<LuaProgram>>(std::move(*twin));
        }
        case Engine::luajit: {
            auto twin = LuaJitProgram::from_file(luajit_twin_path(program));
            if (!twin) return std::unexpected(twin.error());
            return std::make_unique<LuaScanner<LuaJitProgram>>(std::move(*twin));
        }
        case Engine::native: {
            auto twin = make_native_program(program);
            if (!twin) return std::unexpected(fmt::format("no C++ twin of {}", program));
            return std::make_unique<NativeScanner>(std::move(twin));
        }
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return std::unexpected("unknown engine");
}

}  // namespace tandrel_bench
