#include "report.hpp"

#include "benchmarks.hpp"
#include "programs.hpp"

#include <fmt/format.h>

#include <fstream>
#include <thread>
#include <unistd.h>

namespace tandrel_bench {
namespace {

double nanoseconds_per(benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond:
            return 1;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kSecond:
            return 1e9;
    }
    return 1;
}

std::string time_cell(const Measurement* m) {
    if (!m) return "-";
    if (!m->error.empty()) return "failed";
    return fmt::format("{:.0f}", m->nanoseconds);
}

std::string ratio_cell(const Measurement* ours, const Measurement* other) {
    if (!ours || !other || !ours->error.empty() || !other->error.empty() ||
        other->nanoseconds <= 0) {
        return "-";
    }
    return fmt::format("{:.2f}x", ours->nanoseconds / other->nanoseconds);
}

void print_row(std::string_view program, const std::string& ours, const std::string& lua,
               const std::string& native, const std::string& vs_lua, const std::string& vs_native,
               std::string_view note) {
    fmt::print("{:<26} {:>13} {:>13} {:>13} {:>9} {:>9}  {}\n", program, ours, lua, native, vs_lua,
               vs_native, note);
}

}  // namespace

CollectingReporter::CollectingReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !median) continue;
        Measurement& m = measured_[run.run_name.function_name];
        if (run.error_occurred) {
            m.error = run.error_message;
            failures_.emplace_back(run.run_name.function_name, run.error_message);
            continue;
        }
        m.nanoseconds = run.GetAdjustedRealTime() * nanoseconds_per(run.time_unit);
        for (const auto& [key, counter] : run.counters) m.counters[key] = counter.value;
    }
}

const Measurement* CollectingReporter::find(const std::string& name) const {
    auto it = measured_.find(name);
    return it == measured_.end() ? nullptr : &it->second;
}

void print_table(const CollectingReporter& results,
                 const std::map<std::string, std::string>& twin_checks) {
    fmt::print("\nScan time in nanoseconds per scan (real time), machine: {}\n\n",
               machine_description());
    print_row("program", "ours", "Lua 5.4", "C++", "ours/Lua", "ours/C++", "twins");
    for (const TwinProgram& program : twin_programs) {
        const std::string name(program.name);
        const Measurement* ours = results.find(scan_benchmark_name(name, "ours"));
        const Measurement* lua = results.find(scan_benchmark_name(name, "lua"));
        const Measurement* native = results.find(scan_benchmark_name(name, "c++"));
        auto check = twin_checks.find(name);
        print_row(name, time_cell(ours), time_cell(lua), time_cell(native), ratio_cell(ours, lua),
                  ratio_cell(ours, native), check == twin_checks.end() ? "" : check->second);
    }
    for (std::string_view id : sample_programs) {
        print_row(fmt::format("sample {}", id), time_cell(results.find(sample_benchmark_name(id))),
                  "-", "-", "-", "-", "");
    }
    if (const Measurement* compile = results.find(compile_benchmark_name())) {
        if (compile->error.empty()) {
            auto rate = compile->counters.find("lines_per_s");
            fmt::print("\nCompile: {} generated lines in {:.1f} ms ({:.0f} lines per second)\n",
                       kCompileLines, compile->nanoseconds / 1e6,
                       rate == compile->counters.end() ? 0.0 : rate->second);
        }
    }
    if (!results.failures().empty()) fmt::print("\nFailed:\n");
    for (const auto& [name, error] : results.failures()) fmt::print("  {}: {}\n", name, error);
}

std::string machine_description() {
    std::string model = "unknown CPU";
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.starts_with("model name")) {
            auto colon = line.find(':');
            if (colon != std::string::npos)
                model = line.substr(line.find_first_not_of(' ', colon + 1));
            break;
        }
    }
    return fmt::format("{} x {}", std::thread::hardware_concurrency(), model);
}

}  // namespace tandrel_bench
