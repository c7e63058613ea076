/*
 * Sends frames to a device through a shared writer, and turns a device's status report into the
 * runtime info that the commands work with.
 */
#include "tandrel_plc_lib/device_link.hpp"

namespace tandrel_plc_lib {

std::expected<void, std::string> send_via_sink(const DeviceLinkSink& sink,
                                               std::span<const std::uint8_t> frame) {
    // The guard lives until the return, so the null check and the send see the same writer, and
    // two callers' frames go out one after the other.
    auto writer = sink->lock();
    if (!*writer) return std::unexpected("Not connected to target");
    if (auto sent = (*writer)->send(frame); !sent) {
        return std::unexpected("Send failed: " + sent.error());
    }
    return {};
}

commands::runtime::RuntimeStateInfo runtime_state_of(const device_link::DeviceStatus& status) {
    commands::runtime::RuntimeStateInfo info;
    info.state = status.state;
    info.cycle_count = status.cycle_count;
    info.last_cycle_ms = status.last_cycle_ms;
    info.avg_cycle_ms = status.last_cycle_ms;
    info.max_cycle_ms = status.max_cycle_ms;
    return info;
}

}  // namespace tandrel_plc_lib
