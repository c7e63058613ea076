#pragma once
// A scripted TCP peer on a free loopback port, for exercising a protocol client against the
// replies, refusals, silences and resets a real device might give. The script runs on a thread
// of its own for each accepted connection.

#include "test_support/loopback.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace test_support {

using Bytes = std::vector<std::uint8_t>;

class PeerConnection {
  public:
    explicit PeerConnection(int fd) : fd_(fd) {}
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;
    ~PeerConnection();

    // Exactly `size` bytes, or fewer when the client closed first or nothing came for 20 s.
    Bytes read(std::size_t size);
    void send(std::span<const std::uint8_t> bytes);
    // Waits until the client closes its side; false after 20 s without that.
    bool wait_closed();
    // Ends the connection with a TCP reset.
    void reset();

  private:
    int fd_;
};

class LoopbackPeer {
  public:
    using Script = std::function<void(PeerConnection&)>;

    // Runs `script` for each of the next `connections` connections, one after the other.
    explicit LoopbackPeer(Script script, int connections = 1);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    // Waits until every script has returned.
    void join();

  private:
    LoopbackSocket listener_;
    std::thread thread_;
};

}  // namespace test_support
