#pragma once
// Instructions per scan, counted by valgrind's callgrind, which unlike a clock does not move
// with the machine's load. The benchmark run as
//   valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file=DIR/callgrind.out
//            tandrel_bench --count-instructions
// (one command) scans every twin program on every engine and leaves one callgrind dump per pair in
// DIR; `tandrel_bench --instructions=DIR` then reads them into its table.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel_bench {

// Scans counted per program and engine, after one scan that is not counted.
inline constexpr int counted_scans = 20;

// Fails when not under callgrind or when a program fails; prints one line per pair counted.
std::expected<void, std::string> count_instructions();

// One dump's benchmark name and instruction total, or nothing when `text` is not a dump of ours.
struct CountedDump {
    std::string name;
    double instructions = 0;
    std::optional<double> register_share;  // code_share.hpp; nothing for the twins
};
std::optional<CountedDump> parse_dump(std::string_view text);

struct InstructionCount {
    double per_scan = 0;
    std::optional<double> register_share;
    bool operator==(const InstructionCount&) const = default;
};

// Benchmark name (benchmark_names.hpp) to its instructions per scan, from the dumps in `dir`;
// files that are not such dumps are passed over.
std::map<std::string, InstructionCount> read_instruction_counts(const std::filesystem::path& dir);

}  // namespace tandrel_bench
