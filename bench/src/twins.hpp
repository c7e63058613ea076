#pragma once
// Whether a program and its Lua, LuaJIT and C++ twins compute the same thing: the program on our
// register code and on our stack code and the twins run the same scans under the same simulated
// clock and must answer the same number.

#include "programs.hpp"

#include <expected>
#include <string>

namespace tandrel_bench {

// Nothing on agreement; otherwise what differed or failed.
std::expected<void, std::string> check_twins(const TwinProgram& program);

}  // namespace tandrel_bench
