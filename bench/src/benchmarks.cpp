/*
 * Registers the timed measurements and holds the two functions that run them. For a scan,
 * registration only stores a name and a factory; the program is loaded when the benchmark runs,
 * ahead of the timed loop. A failure marks that one benchmark as skipped with its error text.
 */
#include "benchmarks.hpp"

#include "generated_source.hpp"
#include "programs.hpp"

#include <benchmark/benchmark.h>
#include <zq_stc/compile.hpp>

#include <functional>

namespace tandrel_bench {
namespace {

using ScannerFactory = std::function<std::expected<std::unique_ptr<Scanner>, std::string>()>;

void scan(benchmark::State& state, const ScannerFactory& make) {
    auto scanner = make();
    if (!scanner) {
        state.SkipWithError(scanner.error().c_str());
        return;
    }
    for (auto _ : state) {
        if (auto ran = (*scanner)->scan(); !ran) {
            state.SkipWithError(ran.error().c_str());
            // SkipWithError does not leave the loop by itself, so the break is needed.
            break;
        }
    }
}

void compile_generated(benchmark::State& state) {
    const std::string source = generated_program(compile_lines);
    for (auto _ : state) {
        zq_stc::CompileOutput out = zq_stc::compile(source);
        if (!out.success) {
            // front() on an empty list is undefined, so a failure without diagnostics gets a text
            // of its own.
            state.SkipWithError(out.diagnostics.empty() ? "no module"
                                                        : out.diagnostics.front().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    // The flag multiplies by the iterations and divides by the time: 5 compiles of 10,000 lines in
    // 0.1 s show as 500,000 lines per second.
    state.counters["lines_per_s"] = benchmark::Counter(
        static_cast<double>(compile_lines), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

void register_benchmarks() {
    for (const TwinProgram& program : twin_programs) {
        for (const EngineName& engine : engines) {
            benchmark::RegisterBenchmark(
                scan_benchmark_name(program.name, engine).c_str(), scan,
                ScannerFactory([&] { return make_scanner(program.name, engine.engine); }));
        }
    }
    for (std::string_view id : sample_programs) {
        // id is captured by value, since the factory runs after this loop variable is gone.
        benchmark::RegisterBenchmark(sample_benchmark_name(id).c_str(), scan, ScannerFactory([id] {
                                         return make_st_scanner(sample_path(id), true);
                                     }));
    }
    benchmark::RegisterBenchmark(compile_benchmark_name().c_str(), compile_generated)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace tandrel_bench
