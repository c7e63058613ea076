#pragma once
// The measurements, registered with Google Benchmark under the names of benchmark_names.hpp.

#include "benchmark_names.hpp"

namespace tandrel_bench {

void register_benchmarks();

}  // namespace tandrel_bench
