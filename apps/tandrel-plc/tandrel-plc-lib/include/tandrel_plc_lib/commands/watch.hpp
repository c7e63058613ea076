#pragma once
// Watch and force: the interface's watch records, the local force routines and the routing of
// force requests to wherever the program runs.

#include "tandrel_plc_lib/dispatcher.hpp"
#include "tandrel_plc_lib/state.hpp"
#include "tandrel_plc_lib/watch_list.hpp"

#include <json_io/value.hpp>
#include <zq_plc_types/value.hpp>

#include <expected>
#include <string>

namespace zq_plc_runtime {
class PlcRuntime;
}

namespace tandrel_plc_lib::commands::watch {

// Plain JSON of a value: numbers, booleans, texts; arrays nest; a structure becomes an object
// with its keys sorted by bytes (the later of two equal names wins); a non-finite REAL is null.
// Bounded like the display text: an aggregate nested too deep, or the items past the value
// limit, are the text "..." (zq_plc_types::format_depth_limit, format_value_limit).
json_io::Value plc_value_to_json(const zq_plc_types::PlcValue& value);

// The value a JSON force request stands for in the local runtime.
zq_plc_types::PlcValue json_to_force_value(const json_io::Value& value);

// Both act on the runtime part's local runtime and publish what they changed for the reads.
std::expected<void, std::string> force_local(const state::RuntimeState& runtime,
                                             std::string_view name, const json_io::Value& value);
std::expected<void, std::string> unforce_local(const state::RuntimeState& runtime,
                                               std::string_view name);

// The "watch-update" payload of a local run: every variable with its tagged value, its display
// text, type and quality, as the runtime's `watch_variables` reports them.
std::string watch_update_json(const zq_plc_runtime::PlcRuntime& runtime);
std::string watch_update_json(const state::WatchList& list);

CommandResult get_watched_variables(const CommandCall& call);
CommandResult force_variable(const CommandCall& call);
CommandResult unforce_variable(const CommandCall& call);

}  // namespace tandrel_plc_lib::commands::watch
