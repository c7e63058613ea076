/*
 * Gives the runtime commands their JSON forms: the run configuration is read from a call's
 * arguments, while the runtime state and the debug step result are written for replies and events.
 * Each record has one table of keys, and the functions below only hand it to json_io.
 */
#include "tandrel_plc_lib/commands/runtime.hpp"

#include <json_io/record.hpp>

#include <tuple>

namespace tandrel_plc_lib::commands::runtime {
namespace {

// Both keys must be present, but their ranges are not checked here. plc_run does that afterwards:
// it refuses a cycle time of 0 and either time above 86400000 ms, while a max_cycle_ms of 0
// passes.
constexpr std::tuple config_fields{
    json_io::required("scan_cycle_ms", &RuntimeConfig::scan_cycle_ms),
    json_io::required("max_cycle_ms", &RuntimeConfig::max_cycle_ms)};

// Without a runtime, state_info leaves the statistics at their defaults. The rows are all
// required, so a reader finds the same keys in that case too.
constexpr std::tuple state_fields{
    json_io::required("state", &RuntimeStateInfo::state),
    json_io::required("cycle_count", &RuntimeStateInfo::cycle_count),
    json_io::required("last_cycle_ms", &RuntimeStateInfo::last_cycle_ms),
    json_io::required("avg_cycle_ms", &RuntimeStateInfo::avg_cycle_ms),
    json_io::required("max_cycle_ms", &RuntimeStateInfo::max_cycle_ms),
    json_io::required("error_message", &RuntimeStateInfo::error_message),
    json_io::required("cycle_history", &RuntimeStateInfo::cycle_history)};

// The line can be empty, as when the runtime has no current line. Its row is required and not
// omittable, so the key is not simply left out then.
constexpr std::tuple step_fields{json_io::required("state", &DebugStepResult::state),
                                 json_io::required("current_line", &DebugStepResult::current_line)};

}  // namespace

json_io::Status read_value(const json_io::Value& v, RuntimeConfig& c, json_io::Origin origin) {
    return json_io::read_fields(v, origin, "RuntimeConfig", c, config_fields);
}

json_io::Value to_json(const RuntimeStateInfo& info) {
    return json_io::write_fields(info, state_fields);
}

json_io::Value to_json(const DebugStepResult& result) {
    return json_io::write_fields(result, step_fields);
}

}  // namespace tandrel_plc_lib::commands::runtime
