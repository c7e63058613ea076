#pragma once
// The measurements, registered with Google Benchmark under names the report reads back:
//   "scan/<program>/ours", "scan/<program>/lua", "scan/<program>/c++"   one scan
//   "sample/<id>/ours"                                                 one scan of a sample
//   "compile/<lines>"                                                  one compile of the
//                                                                      generated program

#include <cstddef>
#include <string>
#include <string_view>

namespace tandrel_bench {

inline constexpr std::size_t kCompileLines = 10'000;

std::string scan_benchmark_name(std::string_view program, std::string_view engine);
std::string sample_benchmark_name(std::string_view id);
std::string compile_benchmark_name();

void register_benchmarks();

}  // namespace tandrel_bench
