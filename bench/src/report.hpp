#pragma once
// Collects the measurements while Google Benchmark prints its own lines, then prints the
// comparison table: per program and engine the time and the instructions per scan, their ratios
// to Lua 5.4, and for our engines the share of the instructions that ran on the register code.

#include "instructions.hpp"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tandrel_bench {

struct Measurement {
    double nanoseconds = 0;  // real time per iteration
    std::map<std::string, double> counters;
    std::string error;  // set when the benchmark was skipped
};

class CollectingReporter final : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal.
    CollectingReporter();
    void ReportRuns(const std::vector<Run>& runs) override;

    // Nothing when no such benchmark ran.
    const Measurement* find(const std::string& name) const;
    // Benchmark name and error text, in the order they ran.
    const std::vector<std::pair<std::string, std::string>>& failures() const { return failures_; }

  private:
    std::map<std::string, Measurement> measured_;
    std::vector<std::pair<std::string, std::string>> failures_;
};

// `twin_checks` holds, per twin program, "agree" or why the twins differ; `instructions`, per
// benchmark name, the instructions per scan, empty when not counted.
void print_table(const CollectingReporter& results,
                 const std::map<std::string, std::string>& twin_checks,
                 const std::map<std::string, InstructionCount>& instructions);

// "32 x Intel(R) Xeon(R) ..." from nproc and /proc/cpuinfo.
std::string machine_description();

}  // namespace tandrel_bench
