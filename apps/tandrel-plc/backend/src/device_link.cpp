/*
 * Sends one frame through a shared, lockable writer, holding its lock from the connection check
 * through the send, and turns both failures into readable messages.
 */
#include "tandrel_plc_lib/device_link.hpp"

namespace tandrel_plc_lib {

std::expected<void, std::string> send_via_sink(const DeviceLinkSink& sink,
                                               std::span<const std::uint8_t> frame) {
    auto writer = sink->lock();
    if (!*writer) return std::unexpected("Not connected to target");
    if (auto sent = (*writer)->send(frame); !sent) {
        return std::unexpected("Send failed: " + sent.error());
    }
    return {};
}

}  // namespace tandrel_plc_lib
