/*
 * Turns finished benchmark runs into one Measurement per benchmark name, then looks these up by
 * name to print the comparison table. The reporter must have received its runs before print_table
 * is called, since the table reads only what ReportRuns stored. Instruction counts arrive
 * separately and are joined to the times through the same benchmark names. A missing or failed
 * result becomes a placeholder or blank cell, so one bad benchmark doesn't stop the rest of the
 * table.
 */
#include "report.hpp"

#include "benchmark_names.hpp"
#include "programs.hpp"

#include <fmt/format.h>

#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace tandrel_bench {
namespace {

// Factor that turns a time in the given unit into nanoseconds: 2.5 in microseconds becomes 2.5 *
// 1e3 = 2500.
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
    // A null pointer means the benchmark never ran, which is kept apart from one that ran and
    // reported an error.
    if (!m) return "-";
    if (!m->error.empty()) return "failed";
    return fmt::format("{:.0f}", m->nanoseconds);
}

std::optional<double> nanoseconds(const Measurement* m) {
    // Zero and negative times are dropped as well, so a value from here can be a divisor in
    // ratio_cell.
    if (!m || !m->error.empty() || m->nanoseconds <= 0) return std::nullopt;
    return m->nanoseconds;
}

using Counts = std::map<std::string, InstructionCount>;

std::optional<double> count(const Counts& counts, const std::string& name) {
    auto it = counts.find(name);
    // As with the times, a count that isn't positive is treated as absent to keep the ratios
    // defined.
    if (it == counts.end() || it->second.per_scan <= 0) return std::nullopt;
    return it->second.per_scan;
}

// The share is stored as a fraction: 0.973 prints as "97.30 %". No entry, or an entry without a
// share, leaves the cell blank.
std::string share_cell(const Counts& counts, const std::string& name) {
    auto it = counts.find(name);
    if (it == counts.end() || !it->second.register_share) return "";
    return fmt::format("{:.2f} %", *it->second.register_share * 100);
}

std::string count_cell(std::optional<double> instructions) {
    return instructions ? fmt::format("{:.0f}", *instructions) : "-";
}

std::string ratio_cell(std::optional<double> ours, std::optional<double> lua) {
    // Below 1 means less than Lua: 50 against 200 gives "0.25x". Blank if either side is missing.
    return ours && lua ? fmt::format("{:.2f}x", *ours / *lua) : "";
}

void print_row(std::string_view program, std::string_view engine, const std::string& ns,
               const std::string& instructions, const std::string& ns_ratio,
               const std::string& instructions_ratio, const std::string& on_registers,
               std::string_view note) {
    // The header and all rows go through this one format, so a width changed here moves the whole
    // column together.
    fmt::print("{:<26} {:<15} {:>12} {:>14} {:>10} {:>10} {:>12}  {}\n", program, engine, ns,
               instructions, ns_ratio, instructions_ratio, on_registers, note);
}

void print_program(const CollectingReporter& results, const TwinProgram& program,
                   std::string_view twins, const Counts& instructions) {
    // Lua's figures are fetched before the loop because the other engines' rows are divided by
    // them, wherever Lua stands in the list.
    const std::string lua_name = scan_benchmark_name(program.name, name_of(Engine::lua));
    const auto lua_ns = nanoseconds(results.find(lua_name));
    const auto lua_instructions = count(instructions, lua_name);
    bool first = true;
    for (const EngineName& engine : engines) {
        const std::string name = scan_benchmark_name(program.name, engine);
        const Measurement* m = results.find(name);
        const auto counted = count(instructions, name);
        const bool lua = engine.engine == Engine::lua;
        // The program name and the twins note appear on the first engine's row only. Lua's own
        // ratio cells stay blank, as they would always be 1.
        print_row(first ? program.name : "", engine.label, time_cell(m), count_cell(counted),
                  lua ? "" : ratio_cell(nanoseconds(m), lua_ns),
                  lua ? "" : ratio_cell(counted, lua_instructions),
                  is_ours(engine.engine) ? share_cell(instructions, name) : "", first ? twins : "");
        first = false;
    }
}

}  // namespace

CollectingReporter::CollectingReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    // The base class still prints its usual console lines; the loop below only adds the
    // bookkeeping.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Of the aggregates only the median is kept; mean, deviation and the like would otherwise
        // overwrite the time under the same name.
        if (run.run_type == Run::RT_Aggregate && !median) continue;
        // The key is the bare function name, so repetitions and their median share one entry.
        // Later runs overwrite earlier ones, and the library reports aggregates after the
        // repetitions, so the median is what remains.
        Measurement& m = measured_[run.run_name.function_name];
        if (run.error_occurred) {
            // The error stays set even if another repetition succeeds, so the table shows
            // "failed". The failures list gets one entry per failing run, so a name can occur in
            // it more than once.
            m.error = run.error_message;
            failures_.emplace_back(run.run_name.function_name, run.error_message);
            continue;
        }
        // The adjusted time is already per iteration but in the run's own unit, hence the factor.
        m.nanoseconds = run.GetAdjustedRealTime() * nanoseconds_per(run.time_unit);
        for (const auto& [key, counter] : run.counters) m.counters[key] = counter.value;
    }
}

const Measurement* CollectingReporter::find(const std::string& name) const {
    auto it = measured_.find(name);
    // The pointer refers into the map, so it stays valid as long as the reporter does; later runs
    // may change what it points to.
    return it == measured_.end() ? nullptr : &it->second;
}

void print_table(const CollectingReporter& results,
                 const std::map<std::string, std::string>& twin_checks,
                 const Counts& instructions) {
    fmt::print("\nPer scan: real time in nanoseconds and, {}, instructions; machine: {}\n\n",
               instructions.empty()
                   ? "not counted in this run"
                   : fmt::format("counted by callgrind over {} scans", counted_scans),
               machine_description());
    print_row("program", "engine", "ns", "instructions", "ns/Lua", "instr/Lua", "on registers",
              "twins");
    for (const TwinProgram& program : twin_programs) {
        auto check = twin_checks.find(std::string(program.name));
        // A program without a recorded twin check gets an empty note rather than being left out.
        print_program(results, program, check == twin_checks.end() ? "" : check->second,
                      instructions);
    }
    fmt::print("\n");
    for (std::string_view id : sample_programs) {
        // Samples have no Lua twin, so there is nothing to form a ratio with.
        print_row(fmt::format("sample {}", id), "ours",
                  time_cell(results.find(sample_benchmark_name(id))), "-", "", "", "", "");
    }
    if (const Measurement* compile = results.find(compile_benchmark_name())) {
        // A failed compile benchmark prints no line here, but its error still appears in the list
        // of failures below.
        if (compile->error.empty()) {
            auto rate = compile->counters.find("lines_per_s");
            fmt::print("\nCompile: {} generated lines in {:.1f} ms ({:.0f} lines per second)\n",
                       compile_lines, compile->nanoseconds / 1e6,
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
            // The value follows the colon and its padding: "model name : X" gives "X". The first
            // match is enough, as the file repeats the line for each processor.
            if (colon != std::string::npos)
                model = line.substr(line.find_first_not_of(' ', colon + 1));
            break;
        }
    }
    return fmt::format("{} x {}", std::thread::hardware_concurrency(), model);
}

}  // namespace tandrel_bench
