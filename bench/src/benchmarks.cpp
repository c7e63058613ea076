#include "benchmarks.hpp"

#include "generated_source.hpp"
#include "lua_program.hpp"
#include "native_programs.hpp"
#include "programs.hpp"
#include "st_program.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zq_stc/compile.hpp>

#include <chrono>

namespace tandrel_bench {
namespace {

// The twins' clock: what our runtime's timers read, in milliseconds.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void scan_ours(benchmark::State& state, const std::filesystem::path& path) {
    auto program = StProgram::from_file(path);
    if (!program) {
        state.SkipWithError(program.error().c_str());
        return;
    }
    for (auto _ : state) {
        if (auto ran = program->scan(); !ran) {
            state.SkipWithError(ran.error().c_str());
            break;
        }
    }
}

void scan_lua(benchmark::State& state, const std::filesystem::path& path) {
    auto program = LuaProgram::from_file(path);
    if (!program) {
        state.SkipWithError(program.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto result = program->scan(now_ms());
        if (!result) {
            state.SkipWithError(result.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(*result);
    }
}

void scan_native(benchmark::State& state, std::string_view name) {
    auto program = make_native_program(name);
    for (auto _ : state) benchmark::DoNotOptimize(program->scan(now_ms()));
}

void compile_generated(benchmark::State& state) {
    const std::string source = generated_program(kCompileLines);
    for (auto _ : state) {
        zq_stc::CompileOutput out = zq_stc::compile(source);
        if (!out.success) {
            state.SkipWithError(out.diagnostics.empty() ? "no module"
                                                        : out.diagnostics.front().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["lines_per_s"] = benchmark::Counter(
        static_cast<double>(kCompileLines), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

std::string scan_benchmark_name(std::string_view program, std::string_view engine) {
    return fmt::format("scan/{}/{}", program, engine);
}

std::string sample_benchmark_name(std::string_view id) {
    return fmt::format("sample/{}/ours", id);
}

std::string compile_benchmark_name() {
    return fmt::format("compile/{}", kCompileLines);
}

void register_benchmarks() {
    for (const TwinProgram& program : twin_programs) {
        benchmark::RegisterBenchmark(scan_benchmark_name(program.name, "ours").c_str(), scan_ours,
                                     program_path(program.name, ".st"));
        benchmark::RegisterBenchmark(scan_benchmark_name(program.name, "lua").c_str(), scan_lua,
                                     program_path(program.name, ".lua"));
        benchmark::RegisterBenchmark(scan_benchmark_name(program.name, "c++").c_str(), scan_native,
                                     program.name);
    }
    for (std::string_view id : sample_programs) {
        benchmark::RegisterBenchmark(sample_benchmark_name(id).c_str(), scan_ours, sample_path(id));
    }
    benchmark::RegisterBenchmark(compile_benchmark_name().c_str(), compile_generated)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace tandrel_bench
