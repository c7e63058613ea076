#pragma once
// The writing half of the WebSocket link to a device runtime, as the target state holds it.

#include "tandrel_plc_lib/guarded.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace tandrel_plc_lib {

class DeviceLinkWriter {
  public:
    virtual ~DeviceLinkWriter() = default;
    // Sends one binary message and flushes it; the link's error text on failure.
    virtual std::expected<void, std::string> send(std::span<const std::uint8_t> frame) = 0;
    // Writes a Close message and flushes it.
    virtual std::expected<void, std::string> close() = 0;
};

using DeviceLinkSink = Shared<std::shared_ptr<DeviceLinkWriter>>;

// "Not connected to target" without a link, "Send failed: {}" when the link fails. Senders are
// serialised on the sink's lock.
std::expected<void, std::string> send_via_sink(const DeviceLinkSink& sink,
                                               std::span<const std::uint8_t> frame);

}  // namespace tandrel_plc_lib
