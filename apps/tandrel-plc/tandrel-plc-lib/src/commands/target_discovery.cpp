/*
 * Offers the search for devices on the network and the SCADA registration as commands. Found
 * targets are written, and registrations read, through tables that pair JSON keys with struct
 * members; the scan and the registration themselves are left to scan_mdns_targets and
 * register_scada_device. Neither handler uses the call's shared state.
 */
#include "tandrel_plc_lib/commands/target_discovery.hpp"

#include <json_io/record.hpp>

#include <tuple>

namespace tandrel_plc_lib::commands::target {
namespace {

constexpr std::tuple target_fields{json_io::required("name", &DiscoveredTarget::name),
                                   json_io::required("ip", &DiscoveredTarget::ip),
                                   json_io::required("port", &DiscoveredTarget::port)};

constexpr std::tuple registration_fields{
    json_io::required("scada_url", &ScadaRegistration::scada_url),
    json_io::required("device_name", &ScadaRegistration::device_name),
    json_io::required("device_url", &ScadaRegistration::device_url),
    json_io::required("transport", &ScadaRegistration::transport),
    json_io::required("interval_ms", &ScadaRegistration::interval_ms)};

// The command takes one object under "registration", with the five ScadaRegistration fields inside
// it and not at the top level.
struct RegistrationArgs {
    ScadaRegistration registration;
};

constexpr std::tuple registration_args{
    json_io::required("registration", &RegistrationArgs::registration)};

}  // namespace

json_io::Value to_json(const DiscoveredTarget& target) {
    return json_io::write_fields(target, target_fields);
}

json_io::Status read_value(const json_io::Value& v, ScadaRegistration& r, json_io::Origin origin) {
    return json_io::read_fields(v, origin, "ScadaRegistration", r, registration_fields);
}

// A scan that finds nothing gives an empty array; an error is returned just when the scan itself
// fails.
CommandResult scan_mdns_targets_command(const CommandCall&) {
    auto found = scan_mdns_targets(mdns_scan_window);
    if (!found) return std::unexpected(found.error());
    json_io::Value out = json_io::Value::array();
    for (const DiscoveredTarget& target : *found) out.push_back(to_json(target));
    return out;
}

CommandResult register_scada_device_command(const CommandCall& call) {
    auto args = call.arguments(registration_args);
    if (!args) return std::unexpected(args.error());
    return register_scada_device(args->registration);
}

}  // namespace tandrel_plc_lib::commands::target
