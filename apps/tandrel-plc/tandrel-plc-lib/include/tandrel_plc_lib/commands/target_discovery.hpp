#pragma once
// Finding remote runtimes on the local network and announcing a device to a SCADA server. Neither
// touches AppState; each call makes and drops its own browser or HTTP client.

#include "tandrel_plc_lib/dispatcher.hpp"

#include <http_client/http_client.hpp>
#include <json_io/read.hpp>
#include <json_io/value.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel_plc_lib::commands::target {

inline constexpr std::string_view runtime_service_type = "_tandrel-runtime._tcp.local.";
inline constexpr std::chrono::milliseconds mdns_scan_window{3000};

// One address of a resolved runtime instance.
struct DiscoveredTarget {
    std::string name;  // "Instance._tandrel-runtime._tcp.local."
    std::string ip;    // dotted decimal, or compressed IPv6 without brackets or zone
    std::uint16_t port = 0;
    friend bool operator==(const DiscoveredTarget&, const DiscoveredTarget&) = default;
};

struct ScadaRegistration {
    std::string scada_url;
    std::string device_name;
    std::string device_url;
    std::string transport;
    std::uint64_t interval_ms = 0;
};

json_io::Value to_json(const DiscoveredTarget& target);
json_io::Status read_value(const json_io::Value& v, ScadaRegistration& out, json_io::Origin origin);

// Browses the runtime service type for the whole window and lists every address of every
// resolution, in the order heard: "mDNS init failed: {}", "mDNS browse failed: {}".
std::expected<std::vector<DiscoveredTarget>, std::string> scan_mdns_targets(
    std::chrono::milliseconds window);

// A registration answers with one small record; a server that never answers, or answers without
// end, must not hold the command (or the program's end) for ever.
inline constexpr http_client::HttpLimits scada_registration_limits{
    std::chrono::seconds(10), std::chrono::seconds(30), 1u << 20};

// Posts the registration and answers the server's JSON with its keys sorted.
std::expected<json_io::Value, std::string> register_scada_device(
    const ScadaRegistration& registration,
    const http_client::HttpLimits& limits = scada_registration_limits);

// The commands scan_mdns_targets (with the three-second window) and register_scada_device.
CommandResult scan_mdns_targets_command(const CommandCall& call);
CommandResult register_scada_device_command(const CommandCall& call);

}  // namespace tandrel_plc_lib::commands::target
