#pragma once
// The writing half of the device link as the target state holds it, and what a device's status
// report means to the interface.

#include "tandrel_plc_lib/commands/runtime.hpp"
#include "tandrel_plc_lib/guarded.hpp"

#include <device_link/frames.hpp>
#include <device_link/link.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace tandrel_plc_lib {

using DeviceLinkSink = Shared<std::shared_ptr<device_link::DeviceLinkWriter>>;

// "Not connected to target" without a link, "Send failed: {}" when the link fails. Senders are
// serialised on the sink's lock.
std::expected<void, std::string> send_via_sink(const DeviceLinkSink& sink,
                                               std::span<const std::uint8_t> frame);

// A device's status report as the run-time state of a local run; a device reports no average, so
// its last cycle stands for it.
commands::runtime::RuntimeStateInfo runtime_state_of(const device_link::DeviceStatus& status);

}  // namespace tandrel_plc_lib
