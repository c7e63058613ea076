/*
 * Exposes target discovery and SCADA registration as two commands. Each handler turns the call's
 * JSON into typed values, runs the matching operation and turns the outcome back into a command
 * result, passing failures on unchanged. The handlers stay private to this unit and are reachable
 * only through the names set on the dispatcher.
 */
#include "tandrel_plc_lib/commands/target_discovery.hpp"

namespace tandrel_plc_lib::commands::target {

json_io::Value to_json(const DiscoveredTarget& target) {
    json_io::Value out = json_io::Value::object();
    out.insert("name", target.name);
    out.insert("ip", target.ip);
    out.insert("port", target.port);
    return out;
}

json_io::Status read_value(const json_io::Value& v, ScadaRegistration& r, json_io::Origin origin) {
    return json_io::read_record(
        v, origin, "ScadaRegistration", json_io::required("scada_url", r.scada_url),
        json_io::required("device_name", r.device_name),
        json_io::required("device_url", r.device_url), json_io::required("transport", r.transport),
        json_io::required("interval_ms", r.interval_ms));
}

namespace {

// Blocks for the scan itself. A scan that finds nothing is a success with [], while a failed scan
// returns an error.
CommandResult scan_command(const CommandCall&) {
    auto found = scan_mdns_targets(mdns_scan_window);
    if (!found) return std::unexpected(found.error());
    json_io::Value out = json_io::Value::array();
    for (const DiscoveredTarget& target : *found) out.push_back(to_json(target));
    return out;
}

CommandResult register_scada_command(const CommandCall& call) {
    auto registration = call.arg<ScadaRegistration>("registration");
    // Nothing is registered unless the whole record could be read.
    if (!registration) return std::unexpected(registration.error());
    return register_scada_device(*registration);
}

}  // namespace

void register_discovery_commands(Dispatcher& dispatcher) {
    dispatcher.set("scan_mdns_targets", scan_command);
    dispatcher.set("register_scada_device", register_scada_command);
}

}  // namespace tandrel_plc_lib::commands::target
