/*
 * Builds IPv4 and IPv6 addresses in one shared byte array and prints them, with is_v6 telling
 * which form the bytes have.
 */
#include "zq_mdns/ip_address.hpp"

#include <algorithm>
#include <arpa/inet.h>

namespace zq_mdns {

IpAddress IpAddress::v4(const std::array<std::uint8_t, 4>& address) {
    IpAddress out;
    // An IPv4 address takes the first four bytes, which is where inet_ntop reads them.
    std::copy(address.begin(), address.end(), out.bytes.begin());
    return out;
}

IpAddress IpAddress::v6(const std::array<std::uint8_t, 16>& address) {
    IpAddress out;
    out.is_v6 = true;
    out.bytes = address;
    return out;
}

std::string IpAddress::text() const {
    // The IPv6 text size is also enough for IPv4.
    char buffer[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(is_v6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
    return buffer;
}

}  // namespace zq_mdns
