#pragma once
// The names the measurements are registered under, which the report and the instruction
// counts read back:
//   "scan/<program>/<engine key>"   one scan of a twin program (engines.hpp)
//   "sample/<id>/ours"               one scan of a sample on our runtime's default code
//   "compile/<lines>"                one compile of the generated program

#include "engines.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tandrel_bench {

inline constexpr std::size_t compile_lines = 10'000;

std::string scan_benchmark_name(std::string_view program, const EngineName& engine);
std::string sample_benchmark_name(std::string_view id);
std::string compile_benchmark_name();

}  // namespace tandrel_bench
