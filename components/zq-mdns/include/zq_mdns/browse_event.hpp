#pragma once
// What a service browser reports while it browses one service type.

#include "zq_mdns/ip_address.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace zq_mdns {

struct BrowseEvent {
    enum class Kind { SearchStarted, ServiceFound, ServiceResolved, ServiceRemoved, SearchStopped };

    Kind kind = Kind::SearchStarted;
    std::string full_name;             // "Instance._type._tcp.local." (found, resolved, removed)
    std::vector<IpAddress> addresses;  // resolved: in the order they were first announced
    std::uint16_t port = 0;            // resolved

    friend bool operator==(const BrowseEvent&, const BrowseEvent&) = default;
};

}  // namespace zq_mdns
