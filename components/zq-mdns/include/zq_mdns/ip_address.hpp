#pragma once
// An IPv4 or IPv6 address as found in an A or AAAA record.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace zq_mdns {

struct IpAddress {
    bool is_v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // an IPv4 address uses the first four

    static IpAddress v4(const std::array<std::uint8_t, 4>& address);
    static IpAddress v6(const std::array<std::uint8_t, 16>& address);

    // Dotted decimal, or the compressed IPv6 form without brackets or zone.
    std::string text() const;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
    // IPv4 before IPv6, then by bytes: an order for comparing address sets.
    friend bool operator<(const IpAddress& a, const IpAddress& b) {
        if (a.is_v6 != b.is_v6) return b.is_v6;
        return std::lexicographical_compare(a.bytes.begin(), a.bytes.end(), b.bytes.begin(),
                                            b.bytes.end());
    }
};

}  // namespace zq_mdns
