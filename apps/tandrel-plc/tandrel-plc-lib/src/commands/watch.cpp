/*
 * Shows the watched variables and forces or releases single ones. get_watched_variables answers
 * from the last published view, while watch_update_json writes the list as text for events. A
 * force or unforce goes to one place: the local runtime when no target is connected, otherwise the
 * device link or the cached gRPC client, and the local runtime again when no client is cached. The
 * local path locks the runtime, changes it, publishes a fresh view, releases the lock and then
 * sends the values itself if the scan is paused.
 */
#include "tandrel_plc_lib/commands/watch.hpp"

#include "tandrel_plc_lib/commands/device_force.hpp"
#include "tandrel_plc_lib/commands/grpc_target.hpp"
#include "tandrel_plc_lib/device_link.hpp"
#include "tandrel_plc_lib/runtime_events.hpp"
#include "tandrel_plc_lib/runtime_view.hpp"

#include <json_io/number_text.hpp>
#include <json_io/write.hpp>
#include <zq_plc_runtime/runtime.hpp>
#include <zq_plc_types/json_form.hpp>
#include <zq_plc_types/value_format.hpp>

#include <cmath>
#include <tuple>

namespace tandrel_plc_lib::commands::watch {

using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

namespace {

json_io::Value elided() {
    return std::string(zq_plc_types::elided_marker);
}

// Bounded like the watch's other forms (a module need not come from our compiler): an
// aggregate too deep, or the items past the budget, are the text "...".
json_io::Value bounded_json(const PlcValue& value, zq_plc_types::FormatBudget& budget) {
    // Counts this value before looking at its kind, so a container uses up room as well as its
    // items. The budget is passed by reference, which makes the limit hold for the whole tree and
    // not for each level.
    budget.take();
    switch (value.kind()) {
        case ValueKind::Bool:
            return value.as_bool();
        case ValueKind::Byte:
            return value.as_byte();
        case ValueKind::Int:
            return value.as_int();
        case ValueKind::Dint:
            return value.as_dint();
        case ValueKind::Real:
            // JSON has no number for NaN or infinity, so these go out as text.
            return std::isfinite(value.as_real())
                       ? json_io::Value(value.as_real())
                       : json_io::Value(json_io::non_finite_text(value.as_real()));
        case ValueKind::Time:
            return value.as_time();
        case ValueKind::Word:
            return value.as_word();
        case ValueKind::Dword:
            return value.as_dword();
        case ValueKind::String:
        case ValueKind::Enum:
            return std::string(value.text());
        case ValueKind::Array: {
            if (budget.too_deep(value.as_array().empty())) return elided();
            json_io::Value out = json_io::Value::array();
            ++budget.depth;
            for (const PlcValue& item : value.as_array()) {
                // Checked before each item, so one marker stands for all the rest: if the room
                // runs out after two items of [1,2,3,4,5], the result is [1,2,"..."].
                if (budget.values == 0) {
                    out.push_back(elided());
                    break;
                }
                out.push_back(bounded_json(item, budget));
            }
            // Reached after the break as well; without it, the next sibling would count as one
            // level deeper than it is.
            --budget.depth;
            return out;
        }
        case ValueKind::Struct: {
            if (budget.too_deep(value.as_struct().empty())) return elided();
            json_io::Value out = json_io::Value::object();
            ++budget.depth;
            for (const auto& field : value.as_struct()) {
                if (budget.values == 0) {
                    // An object needs a key, so the marker serves as both key and value.
                    out.insert(std::string(zq_plc_types::elided_marker), elided());
                    break;
                }
                out.insert(field.name, bounded_json(field.value, budget));
            }
            --budget.depth;
            // Sorted after the cut: which fields stay follows the struct's own order, and the
            // marker is then sorted in among them.
            json_io::sort_keys(out);
            return out;
        }
    }
    return nullptr;
}

}  // namespace

// Each call starts with a fresh budget, so a large variable does not shorten the next one.
json_io::Value plc_value_to_json(const PlcValue& value) {
    zq_plc_types::FormatBudget budget;
    return bounded_json(value, budget);
}

// The result's type follows from the JSON kind alone, with no look at the variable it is for: true
// gives a boolean, 1.5 a real, text a string. Kinds without a case of their own, such as arrays
// and objects, give dint 0.
PlcValue json_to_force_value(const json_io::Value& v) {
    switch (v.kind()) {
        case json_io::Value::Kind::Bool:
            return PlcValue::boolean(v.as_bool());
        case json_io::Value::Kind::Signed:
            return PlcValue::dint(static_cast<std::int32_t>(v.as_signed()));
        case json_io::Value::Kind::Unsigned:
            if (v.as_unsigned() <= static_cast<std::uint64_t>(INT64_MAX)) {
                return PlcValue::dint(static_cast<std::int32_t>(v.as_unsigned()));
            }
            return PlcValue::real(static_cast<float>(static_cast<double>(v.as_unsigned())));
        case json_io::Value::Kind::Float:
        case json_io::Value::Kind::RawNumber:
            return PlcValue::real(static_cast<float>(v.as_double()));
        case json_io::Value::Kind::String:
            return PlcValue::string(v.as_string());
        default:
            return PlcValue::dint(0);
    }
}

std::expected<void, std::string> force_local(const state::RuntimeState& runtime,
                                             std::string_view name, const json_io::Value& value) {
    // Held until the return, so the view published below shows the runtime as this force left it.
    auto held = runtime.runtime->lock();
    if (!*held) return std::unexpected("Runtime not running");
    auto forced = (*held)->force_variable(name, json_to_force_value(value));
    // Published even when the force was refused. Without this call get_watched_variables would go
    // on answering from the earlier view until something else publishes.
    state::publish_view(runtime, **held);
    return forced;
}

// A missing runtime is the one failure reported here.
std::expected<void, std::string> unforce_local(const state::RuntimeState& runtime,
                                               std::string_view name) {
    auto held = runtime.runtime->lock();
    if (!*held) return std::unexpected("Runtime not running");
    (*held)->unforce_variable(name);
    state::publish_view(runtime, **held);
    return {};
}

std::string watch_update_json(const zq_plc_runtime::PlcRuntime& runtime) {
    return watch_update_json(state::take_watch_list(runtime, state::take_watch_layout(runtime)));
}

// Names come from the layout and the rest from the entries, paired by slot, so the layout needs a
// name for every entry.
std::string watch_update_json(const state::WatchList& list) {
    std::string out;
    std::string display;
    json_io::Writer w(out);
    w.begin_array();
    for (std::size_t slot = 0; slot < list.entries.size(); ++slot) {
        const zq_plc_runtime::memory::WatchInfo& entry = list.entries[slot];
        w.begin_object();
        w.key("name");
        w.string(list.layout->names[slot]);
        w.key("value");
        zq_plc_types::write_bounded_json(w, entry.value);
        w.key("display_value");
        // One buffer serves every row and append_display adds to it, so it must be emptied first.
        display.clear();
        zq_plc_types::append_display(display, entry.value);
        w.string(display);
        w.key("type_name");
        w.string(entry.type_name);
        w.key("quality");
        w.string(entry.quality);
        w.end_object();
    }
    w.end_array();
    return out;
}

namespace {

CommandResult done(std::expected<void, std::string> outcome) {
    if (!outcome) return std::unexpected(outcome.error());
    return nullptr;
}

struct ForceArgs {
    std::string name;
    // Kept as JSON because each path converts it in its own way: json_to_force_value locally,
    // encode_device_force for the link, and force_via_grpc takes it as it is.
    json_io::Value value;
};

constexpr std::tuple force_args{json_io::required("name", &ForceArgs::name),
                                json_io::required("value", &ForceArgs::value)};

struct UnforceArgs {
    std::string name;
};

constexpr std::tuple unforce_args{json_io::required("name", &UnforceArgs::name)};

}  // namespace

CommandResult get_watched_variables(const CommandCall& call) {
    json_io::Value out = json_io::Value::array();
    const state::WatchList& list = state::latest_view(call.state.runtime)->watch;
    for (std::size_t slot = 0; slot < list.entries.size(); ++slot) {
        const zq_plc_runtime::memory::WatchInfo& entry = list.entries[slot];
        json_io::Value row = json_io::Value::object();
        row.insert("name", list.layout->names[slot]);
        row.insert("value", plc_value_to_json(entry.value));
        row.insert("type_name", std::string(entry.type_name));
        row.insert("quality", std::string(entry.quality));
        out.push_back(std::move(row));
    }
    return out;
}

// While a scan stands paused no cycle sends the values, so a local force or unforce sends them
// itself and the page sees the change at once.
CommandResult shown_while_paused(const CommandCall& call, CommandResult result) {
    if (!result) return result;
    const state::RuntimeState& rt = call.state.runtime;
    // The result was computed before this call, so the lock taken by force_local or unforce_local
    // is already free again. The runtime may have gone in between, hence the null check.
    auto held = rt.runtime->lock();
    if (*held && (*held)->scan_paused()) {
        rt.events->in_order(
            [&] { call.events.emit_json("watch-update", watch_update_json(**held)); });
    }
    return result;
}

// The cached gRPC client is looked up under its lock and held across the remote call; with none
// cached the request stays local (the client lock held across it, as the lock order allows).
CommandResult force_variable(const CommandCall& call) {
    auto args = call.arguments(force_args);
    if (!args) return std::unexpected(args.error());
    const std::string& name = args->name;
    const json_io::Value& value = args->value;
    const state::TargetState& target = call.state.target;
    if (!target.connected->load()) {
        return shown_while_paused(call, done(force_local(call.state.runtime, name, value)));
    }
    // Copied, so the kind's lock is released before anything is sent.
    state::TargetKind kind = *target.kind->lock();
    if (kind == state::TargetKind::WebSocket) {
        // Encoding and framing can each refuse the request before any bytes go out.
        auto encoded = target::encode_device_force(value);
        if (!encoded) return std::unexpected(encoded.error());
        auto frame = target::build_force_payload(name, *encoded);
        if (!frame) return std::unexpected(frame.error());
        return done(send_via_sink(target.ws_sink, *frame));
    }
    auto client = target.grpc_client->lock();
    if (*client) return done(target::force_via_grpc(**client, name, value));
    return shown_while_paused(call, done(force_local(call.state.runtime, name, value)));
}

// Picks its path by the same tests as force_variable, so a force is released where it was set as
// long as the connection, the kind and the cached client stay the same.
CommandResult unforce_variable(const CommandCall& call) {
    auto args = call.arguments(unforce_args);
    if (!args) return std::unexpected(args.error());
    const std::string& name = args->name;
    const state::TargetState& target = call.state.target;
    if (!target.connected->load()) {
        return shown_while_paused(call, done(unforce_local(call.state.runtime, name)));
    }
    state::TargetKind kind = *target.kind->lock();
    if (kind == state::TargetKind::WebSocket) {
        auto frame = target::build_unforce_payload(name);
        if (!frame) return std::unexpected(frame.error());
        return done(send_via_sink(target.ws_sink, *frame));
    }
    auto client = target.grpc_client->lock();
    if (*client) return done(target::unforce_via_grpc(**client, name));
    return shown_while_paused(call, done(unforce_local(call.state.runtime, name)));
}

}  // namespace tandrel_plc_lib::commands::watch
