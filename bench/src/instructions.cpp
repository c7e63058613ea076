/*
 * Counts instructions per scan in two steps. Under callgrind, count_instructions scans each pair
 * of program and engine and requests a dump named after its benchmark. Later,
 * read_instruction_counts passes the files of a directory to parse_dump, keeps the dumps it
 * recognises and divides their totals by counted_scans. The name inside the dump is what links a
 * count to its benchmark.
 */
#include "instructions.hpp"

#include "benchmark_names.hpp"
#include "code_share.hpp"
#include "programs.hpp"
#include "st_program.hpp"

#include <fmt/format.h>
#include <valgrind/callgrind.h>

#include <charconv>

namespace tandrel_bench {
namespace {

// What callgrind writes in a dump taken by CALLGRIND_DUMP_STATS_AT(name), before the name.
constexpr std::string_view dump_trigger = "desc: Trigger: Client Request: ";
constexpr std::string_view totals = "totals: ";

std::expected<void, std::string> count_scans(Scanner& scanner, const std::string& name) {
    // With instrumentation off at the start, this scan keeps first-scan work out of the count.
    if (auto warm = scanner.scan(); !warm) return warm;
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    for (int scan = 0; scan < counted_scans; ++scan) {
        if (auto ran = scanner.scan(); !ran) {
            // Stops without requesting a dump, so a failed pair leaves no partial count under its
            // name.
            CALLGRIND_STOP_INSTRUMENTATION;
            return ran;
        }
    }
    CALLGRIND_DUMP_STATS_AT(name.c_str());
    CALLGRIND_STOP_INSTRUMENTATION;
    return {};
}

}  // namespace

std::expected<void, std::string> count_instructions() {
    // Without valgrind the client requests do nothing, so the run would seem to succeed and leave
    // no dumps.
    if (!RUNNING_ON_VALGRIND) {
        return std::unexpected(
            "counting instructions needs valgrind --tool=callgrind --instr-atstart=no");
    }
    for (const TwinProgram& program : twin_programs) {
        for (const EngineName& engine : engines) {
            const std::string name = scan_benchmark_name(program.name, engine);
            auto scanner = make_scanner(program.name, engine.engine);
            if (!scanner) return std::unexpected(fmt::format("{}: {}", name, scanner.error()));
            if (auto counted = count_scans(**scanner, name); !counted) {
                return std::unexpected(fmt::format("{}: {}", name, counted.error()));
            }
            fmt::print("{}: counted {} scans\n", name, counted_scans);
        }
    }
    return {};
}

std::optional<CountedDump> parse_dump(std::string_view text) {
    // Kept because the loop consumes text, while register_share needs the full dump.
    const std::string_view whole = text;
    std::optional<std::string> name;
    std::optional<double> instructions;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.starts_with(dump_trigger)) {
            name = std::string(line.substr(dump_trigger.size()));
        } else if (line.starts_with(totals)) {
            const std::string_view digits = line.substr(totals.size());
            std::uint64_t value = 0;
            const auto [ptr, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // A number that is missing or too large for 64 bits sets nothing, so a dump with no
            // other totals line is refused below.
            if (ec == std::errc{}) instructions = static_cast<double>(value);
        }
    }
    // A dump without the trigger line, such as the one callgrind writes at program end, is turned
    // away here.
    if (!name || !name->starts_with("scan/") || !instructions) return std::nullopt;
    return CountedDump{std::move(*name), *instructions, register_share(whole)};
}

std::map<std::string, InstructionCount> read_instruction_counts(const std::filesystem::path& dir) {
    std::map<std::string, InstructionCount> per_scan;
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty map instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (!entry.is_regular_file()) continue;
        auto text = read_text(entry.path());
        if (!text) continue;
        if (auto dump = parse_dump(*text)) {
            // A total of 2,000,000 over 20 scans gives 100,000 per scan. The dumps must come from
            // a build with the same counted_scans.
            per_scan[dump->name] = {dump->instructions / counted_scans, dump->register_share};
        }
    }
    return per_scan;
}

}  // namespace tandrel_bench
