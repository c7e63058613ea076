// The engine benchmark: scan time of our compiler and runtime (register code and stack code)
// against Lua 5.4, LuaJIT's interpreter and plain C++, the shipped samples, and compile speed;
// Google Benchmark's options apply (--benchmark_filter=scan/bubble, --benchmark_repetitions=5,
// ...). Two options of its own (instructions.hpp):
//   --count-instructions   under callgrind: count the instructions per scan, measure nothing
//   --instructions=DIR     put the counts of such a run, dumped in DIR, into the table

#include "benchmarks.hpp"
#include "instructions.hpp"
#include "programs.hpp"
#include "report.hpp"
#include "twins.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct OwnOptions {
    bool count_instructions = false;
    std::optional<std::string> instructions_dir;
};

// Takes our own options out of argv, leaving Google Benchmark's.
OwnOptions take_own_options(int& argc, char** argv) {
    constexpr std::string_view count_flag = "--count-instructions";
    constexpr std::string_view dir_flag = "--instructions=";
    OwnOptions options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == count_flag) {
            options.count_instructions = true;
        } else if (arg.starts_with(dir_flag)) {
            options.instructions_dir = std::string(arg.substr(dir_flag.size()));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const OwnOptions options = take_own_options(argc, argv);
    if (options.count_instructions) {
        auto counted = tandrel_bench::count_instructions();
        if (!counted) fmt::print(stderr, "tandrel_bench: {}\n", counted.error());
        return counted ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::map<std::string, std::string> twin_checks;
    for (const tandrel_bench::TwinProgram& program : tandrel_bench::twin_programs) {
        auto agreed = tandrel_bench::check_twins(program);
        twin_checks[std::string(program.name)] = agreed ? "agree" : "DIFFER: " + agreed.error();
    }
    const std::map<std::string, tandrel_bench::InstructionCount> instructions =
        options.instructions_dir ? tandrel_bench::read_instruction_counts(*options.instructions_dir)
                                 : std::map<std::string, tandrel_bench::InstructionCount>{};

    tandrel_bench::register_benchmarks();
    tandrel_bench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    tandrel_bench::print_table(reporter, twin_checks, instructions);
    benchmark::Shutdown();
    return 0;
}
