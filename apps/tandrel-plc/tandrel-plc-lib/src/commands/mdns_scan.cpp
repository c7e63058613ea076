/*
 * Browses mDNS for PLC runtimes during a time window and flattens the answers into a list of
 * targets. A browser that cannot be created or started gives an error text, while a scan that ran
 * but recorded no address gives an empty list.
 */
#include "tandrel_plc_lib/commands/target_discovery.hpp"

#include <fmt/format.h>
#include <zq_mdns/service_browser.hpp>

namespace tandrel_plc_lib::commands::target {

std::expected<std::vector<DiscoveredTarget>, std::string> scan_mdns_targets(
    std::chrono::milliseconds window) {
    auto browser = zq_mdns::ServiceBrowser::create();
    if (!browser) return std::unexpected(fmt::format("mDNS init failed: {}", browser.error()));
    if (auto started = (*browser)->browse(runtime_service_type); !started) {
        return std::unexpected(fmt::format("mDNS browse failed: {}", started.error()));
    }
    std::vector<DiscoveredTarget> found;
    // Finding a runtime does not end the scan: others may still answer within the window.
    auto deadline = std::chrono::steady_clock::now() + window;
    while (auto event = (*browser)->next_event(deadline)) {
        // Only resolved events are read for a name, addresses and a port; other kinds are passed
        // over without ending the wait.
        if (event->kind != zq_mdns::BrowseEvent::Kind::ServiceResolved) continue;
        // A service with several addresses gives one entry for each, all with the same name and
        // port: two addresses make two targets, and none makes no target. Nothing merges entries,
        // so a caller must expect a name more than once.
        for (const zq_mdns::IpAddress& address : event->addresses) {
            found.push_back({event->full_name, address.text(), event->port});
        }
    }
    (*browser)->stop_browse();
    return found;
}

}  // namespace tandrel_plc_lib::commands::target
