/*
 * Converts the runtime records between C++ and JSON: the config is only read in, while the state
 * and debug-step results are only written out. Reading hands each named field to the shared record
 * reader together with the origin, and its status goes straight back to the caller.
 */
#include "tandrel_plc_lib/commands/runtime.hpp"

namespace tandrel_plc_lib::commands::runtime {

json_io::Status read_value(const json_io::Value& v, RuntimeConfig& c, json_io::Origin origin) {
    return json_io::read_record(v, origin, "RuntimeConfig",
                                json_io::required("scan_cycle_ms", c.scan_cycle_ms),
                                json_io::required("max_cycle_ms", c.max_cycle_ms));
}

json_io::Value to_json(const RuntimeStateInfo& info) {
    json_io::Value out = json_io::Value::object();
    out.insert("state", info.state);
    out.insert("cycle_count", info.cycle_count);
    out.insert("last_cycle_ms", info.last_cycle_ms);
    out.insert("avg_cycle_ms", info.avg_cycle_ms);
    out.insert("max_cycle_ms", info.max_cycle_ms);
    // The key is written even without an error, as null, so a reader need not tell a missing key
    // from an empty one.
    out.insert("error_message",
               info.error_message ? json_io::Value(*info.error_message) : json_io::Value(nullptr));
    // Keeps the order of the history; with no cycles recorded the result is [] and not null.
    json_io::Value history = json_io::Value::array();
    for (double ms : info.cycle_history) history.push_back(ms);
    out.insert("cycle_history", std::move(history));
    return out;
}

json_io::Value to_json(const DebugStepResult& result) {
    json_io::Value out = json_io::Value::object();
    out.insert("state", result.state);
    out.insert("current_line", result.current_line ? json_io::Value(*result.current_line)
                                                   : json_io::Value(nullptr));
    return out;
}

}  // namespace tandrel_plc_lib::commands::runtime
