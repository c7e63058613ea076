/*
 * Opens, feeds and drains the UDP sockets for multicast DNS, one for each address family. open()
 * lists the usable interfaces, binds the sockets and joins the group on each interface; the
 * interfaces that joined are remembered, and send() goes through exactly those. receive() waits on
 * both sockets and on an eventfd, which wake() uses to end the wait from another thread. One
 * working family is enough, and a family that failed has an empty interface list.
 */
#include "multicast_sockets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

namespace zq_mdns {
namespace {

constexpr const char* group_v4 = "224.0.0.251";
constexpr const char* group_v6 = "ff02::fb";
constexpr int hop_limit = 255;
// recvfrom cuts off whatever a datagram holds beyond this size.
constexpr std::size_t max_datagram = 9000;

std::string system_error(std::string_view what) {
    return fmt::format("{}: {}", what, std::strerror(errno));
}

// The size passed to the kernel is that of T, so the value must have the very type the option
// expects, such as int for the on and off switches.
template <typename T>
bool set_option(int fd, int level, int name, const T& value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

struct Interfaces {
    std::vector<unsigned> v4;
    std::vector<unsigned> v6;
};

// Interfaces that are up, can multicast and have an address of the family.
Interfaces multicast_interfaces() {
    Interfaces found;
    ifaddrs* list = nullptr;
    // With no list the result is empty, and open() then fails because no interface joined.
    if (::getifaddrs(&list) != 0) return found;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs gives a null address for some interfaces, so this is tested before the family
        // is read.
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) ||
            !(entry->ifa_flags & IFF_MULTICAST)) {
            continue;
        }
        int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        auto& indexes = family == AF_INET ? found.v4 : found.v6;
        // The index is 0 when the interface has vanished since it was listed.
        unsigned index = ::if_nametoindex(entry->ifa_name);
        // The list has one entry per address, so an interface with two IPv6 addresses shows up
        // twice but must be joined and sent through once.
        if (index != 0 && std::find(indexes.begin(), indexes.end(), index) == indexes.end()) {
            indexes.push_back(index);
        }
    }
    ::freeifaddrs(list);
    return found;
}

std::expected<Fd, std::string> bound_socket(int family) {
    Fd fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return std::unexpected(system_error("cannot create a UDP socket"));
    int on = 1;
    int off = 0;  // only the groups this socket joins, not every group some socket joined
    // Other responders and browsers on this host listen on the same port.
    set_option(fd.get(), SOL_SOCKET, SO_REUSEADDR, on);
    // The results of these options are not checked; if sharing the port was refused and matters,
    // the bind below fails.
    set_option(fd.get(), SOL_SOCKET, SO_REUSEPORT, on);
    int bound = -1;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(mdns_port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        // Multicast leaves with a hop limit of 1 by default; multicast DNS uses 255.
        set_option(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, hop_limit);
        // Loopback lets responders on this same host hear the query.
        set_option(fd.get(), IPPROTO_IP, IP_MULTICAST_LOOP, on);
        set_option(fd.get(), IPPROTO_IP, IP_MULTICAST_ALL, off);
        bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(mdns_port);
        address.sin6_addr = in6addr_any;
        // Without this the IPv6 wildcard address would also cover IPv4 and could clash with the
        // IPv4 socket on the same port.
        set_option(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, on);
        set_option(fd.get(), IPPROTO_IPV6, IPV6_MULTICAST_HOPS, hop_limit);
        set_option(fd.get(), IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on);
        set_option(fd.get(), IPPROTO_IPV6, IPV6_MULTICAST_ALL, off);
        bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (bound != 0) {
        return std::unexpected(system_error(fmt::format("cannot bind UDP port {}", mdns_port)));
    }
    return fd;
}

// Joins the group on each interface; answers those that joined.
std::vector<unsigned> join_v4(int fd, const std::vector<unsigned>& interfaces) {
    std::vector<unsigned> joined;
    for (unsigned index : interfaces) {
        ip_mreqn request{};
        ::inet_pton(AF_INET, group_v4, &request.imr_multiaddr);
        request.imr_ifindex = static_cast<int>(index);
        // An interface that refuses the join is left out, and the others go on.
        if (set_option(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, request)) joined.push_back(index);
    }
    return joined;
}

std::vector<unsigned> join_v6(int fd, const std::vector<unsigned>& interfaces) {
    std::vector<unsigned> joined;
    for (unsigned index : interfaces) {
        ipv6_mreq request{};
        ::inet_pton(AF_INET6, group_v6, &request.ipv6mr_multiaddr);
        request.ipv6mr_interface = index;
        if (set_option(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, request)) joined.push_back(index);
    }
    return joined;
}

// Answers the port in host byte order, or 0 for another family, which does not match mdns_port.
std::uint16_t source_port(const sockaddr_storage& from) {
    if (from.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(from).sin_port);
    if (from.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(from).sin6_port);
    }
    return 0;
}

}  // namespace

std::expected<MulticastSockets, std::string> MulticastSockets::open() {
    MulticastSockets sockets;
    sockets.wake_ = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!sockets.wake_.valid()) return std::unexpected(system_error("cannot create an eventfd"));
    Interfaces interfaces = multicast_interfaces();
    auto v4 = bound_socket(AF_INET);
    auto v6 = bound_socket(AF_INET6);
    // Either family alone will do; when both fail, the IPv4 error stands for the two.
    if (!v4 && !v6) return std::unexpected(v4.error());
    if (v4) {
        // The join needs the descriptor, so it comes before the socket is moved into the result.
        sockets.v4_interfaces_ = join_v4(v4->get(), interfaces.v4);
        sockets.v4_ = std::move(*v4);
    }
    if (v6) {
        sockets.v6_interfaces_ = join_v6(v6->get(), interfaces.v6);
        sockets.v6_ = std::move(*v6);
    }
    if (sockets.v4_interfaces_.empty() && sockets.v6_interfaces_.empty()) {
        return std::unexpected("no network interface could join the multicast DNS group");
    }
    return sockets;
}

// The outgoing interface is a setting of the socket, changed before every sendto. Two threads
// sending at once could send through each other's interface, so calls must not overlap.
bool MulticastSockets::send(std::span<const std::uint8_t> datagram) const {
    bool sent = false;
    for (unsigned index : v4_interfaces_) {
        ip_mreqn via{};
        via.imr_ifindex = static_cast<int>(index);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(mdns_port);
        ::inet_pton(AF_INET, group_v4, &to.sin_addr);
        // A failure on one interface does not stop the rest; one datagram that went out makes the
        // result true.
        if (set_option(v4_.get(), IPPROTO_IP, IP_MULTICAST_IF, via) &&
            ::sendto(v4_.get(), datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) {
            sent = true;
        }
    }
    for (unsigned index : v6_interfaces_) {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_port = htons(mdns_port);
        // ff02::fb is link-local, so the address means something only together with an interface
        // index.
        to.sin6_scope_id = index;
        ::inet_pton(AF_INET6, group_v6, &to.sin6_addr);
        if (set_option(v6_.get(), IPPROTO_IPV6, IPV6_MULTICAST_IF, index) &&
            ::sendto(v6_.get(), datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) {
            sent = true;
        }
    }
    return sent;
}

std::optional<std::vector<std::uint8_t>> MulticastSockets::receive(
    std::chrono::steady_clock::time_point deadline) const {
    std::vector<std::uint8_t> buffer(max_datagram);
    for (;;) {
        // Rounded up, so that 0.4 ms left becomes a wait of 1 ms instead of a poll that returns at
        // once.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() < 0) return std::nullopt;
        pollfd waits[3] = {
            {wake_.get(), POLLIN, 0}, {v4_.get(), POLLIN, 0}, {v6_.get(), POLLIN, 0}};
        // poll takes an int, so the wait is capped at 2^30 ms, about 12 days; after a capped wait
        // the loop works out the rest anew.
        int ready = ::poll(waits, 3, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0 && errno != EINTR) return std::nullopt;
        // A timeout or an interrupting signal goes round again, and the deadline test at the top
        // decides.
        if (ready <= 0) continue;
        // Tested ahead of the sockets, so steady traffic cannot hold up a stop.
        if (waits[0].revents != 0) return std::nullopt;
        for (const pollfd& wait : {waits[1], waits[2]}) {
            if (!(wait.revents & POLLIN)) continue;
            sockaddr_storage from{};
            socklen_t from_size = sizeof from;
            // The sockets do not block, so if the datagram is gone after all this fails and the
            // wait resumes.
            ssize_t size = ::recvfrom(wait.fd, buffer.data(), buffer.size(), 0,
                                      reinterpret_cast<sockaddr*>(&from), &from_size);
            // Multicast DNS responses come from port 5353; anything else is not one.
            if (size < 0 || source_port(from) != mdns_port) continue;
            // The buffer shrinks only when it is handed out; after a skipped datagram it still has
            // its full size. A datagram waiting on the other socket stays queued for the next
            // call.
            buffer.resize(static_cast<std::size_t>(size));
            return buffer;
        }
    }
}

// Nothing reads the eventfd, so its counter stays above zero and poll reports it ready from then
// on.
void MulticastSockets::wake() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
}

}  // namespace zq_mdns
