#pragma once
// The two multicast DNS sockets (224.0.0.251 and ff02::fb, port 5353), joined on every interface
// that is up and multicast-capable, plus a wake-up descriptor so a waiting receive can be ended.

#include "fd.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zq_mdns {

inline constexpr std::uint16_t mdns_port = 5353;

class MulticastSockets {
  public:
    // Fails when neither family can be opened or no interface could join the group.
    static std::expected<MulticastSockets, std::string> open();

    // Sends one datagram to the group on every joined interface; false when no send went out.
    bool send(std::span<const std::uint8_t> datagram) const;

    // Waits until a datagram from port 5353 arrives (its bytes), the deadline passes or wake()
    // was called (both: nothing).
    std::optional<std::vector<std::uint8_t>> receive(
        std::chrono::steady_clock::time_point deadline) const;

    // Ends the current and every later receive at once.
    void wake() const;

  private:
    Fd v4_;
    Fd v6_;
    Fd wake_;
    std::vector<unsigned> v4_interfaces_;
    std::vector<unsigned> v6_interfaces_;
};

}  // namespace zq_mdns
