// The engine benchmark: scan time of our compiler and runtime against Lua 5.4 and plain C++,
// the shipped samples, and compile speed; Google Benchmark's options apply
// (--benchmark_filter=scan/bubble, --benchmark_repetitions=5, ...).

#include "benchmarks.hpp"
#include "programs.hpp"
#include "report.hpp"
#include "twins.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::map<std::string, std::string> twin_checks;
    for (const tandrel_bench::TwinProgram& program : tandrel_bench::twin_programs) {
        auto agreed = tandrel_bench::check_twins(program);
        twin_checks[std::string(program.name)] = agreed ? "agree" : "DIFFER: " + agreed.error();
    }

    tandrel_bench::register_benchmarks();
    tandrel_bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tandrel_bench::print_table(reporter, twin_checks);
    benchmark::Shutdown();
    return 0;
}
