#pragma once
// The WebSocket link to a device runtime (ws://{host}/ws/plc): a writer that senders share and a
// stream of received items that one reader consumes. All I/O of one link runs on a thread of its
// own; every step has a time bound, so a device that stops reading or answering never holds a
// caller.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace device_link {

struct DeviceLinkTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds send{5'000};  // each frame, and the closing handshake
};

class DeviceLinkWriter {
  public:
    virtual ~DeviceLinkWriter() = default;
    // Sends one binary message and flushes it; the link's error text on failure.
    virtual std::expected<void, std::string> send(std::span<const std::uint8_t> frame) = 0;
    // Writes a Close message and flushes it.
    virtual std::expected<void, std::string> close() = 0;
};

struct DeviceLinkItem {
    enum class Kind { Binary, Text, Ping, Pong, Close, Error, End };
    Kind kind;
    std::vector<std::uint8_t> data;  // a binary message
    std::string error;               // a read error's text
};

class DeviceLinkReader {
  public:
    virtual ~DeviceLinkReader() = default;
    // Blocks until the next item; after Close, Error or End nothing more comes.
    virtual DeviceLinkItem next() = 0;
};

struct DeviceLinkHalves {
    std::shared_ptr<DeviceLinkWriter> writer;
    std::unique_ptr<DeviceLinkReader> reader;
};

// `authority` is "host", "host:port" or "[v6]:port", already checked.
std::expected<DeviceLinkHalves, std::string> open_device_link(const std::string& authority,
                                                              DeviceLinkTimeouts timeouts = {});

}  // namespace device_link
