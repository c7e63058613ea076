#pragma once
// Records of the run and debug commands: run configuration, run state, step result.

#include <json_io/read.hpp>
#include <json_io/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel_plc_lib::commands::runtime {

struct RuntimeConfig {
    std::uint64_t scan_cycle_ms = 0;
    std::uint64_t max_cycle_ms = 0;
};

struct RuntimeStateInfo {
    std::string state;  // "running", "paused", "stopped", "error"
    std::uint64_t cycle_count = 0;
    double last_cycle_ms = 0;
    double avg_cycle_ms = 0;
    double max_cycle_ms = 0;
    std::optional<std::string> error_message;
    std::vector<double> cycle_history;
};

struct DebugStepResult {
    std::string state;  // "paused", "stopped", "running"
    std::optional<std::uint32_t> current_line;
};

json_io::Status read_value(const json_io::Value& v, RuntimeConfig& out, json_io::Origin origin);

json_io::Value to_json(const RuntimeStateInfo& info);
json_io::Value to_json(const DebugStepResult& result);

}  // namespace tandrel_plc_lib::commands::runtime
