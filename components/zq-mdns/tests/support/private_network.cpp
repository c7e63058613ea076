/*
 * Gives the calling thread a network namespace of its own and fills it, by running the ip tool in
 * child processes, with a multicast-capable loopback and a veth pair. Each step hands back an
 * error text, empty on success, and the first failure ends the setup. The namespace has to come
 * first, since the ip commands would otherwise change the network the process started in.
 */
#include "private_network.hpp"

#include <test_support/child_process.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zq_mdns::test_peers {
namespace {

std::string run_ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/sbin/ip");
    std::optional<int> status;
    try {
        status = test_support::ChildProcess(arguments).wait(std::chrono::seconds(20));
    } catch (const std::runtime_error&) {
        return "cannot start /usr/sbin/ip";
    }
    // A missing status, an end by signal and a non-zero exit code all count as failure;
    // WEXITSTATUS means something only once WIFEXITED holds.
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        std::string command;
        for (const std::string& argument : arguments) command += argument + " ";
        return "failed: " + command;
    }
    return "";
}

// A failing getifaddrs reads as "not there yet", so the polling caller simply tries again until
// its deadline.
bool has_link_local_v6(const char* interface) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // ifa_addr may be null for an entry without an address, so it is tested before the family
        // is read.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET6 &&
            std::strcmp(entry->ifa_name, interface) == 0) {
            found = true;
        }
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace

std::string enter_private_network() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return std::string("cannot create a network namespace: ") + std::strerror(errno);
    }
    const std::vector<std::vector<std::string>> setup{
        {"link", "set", "lo", "multicast", "on"},
        {"link", "set", "lo", "up"},
        {"route", "add", "224.0.0.0/4", "dev", "lo"},
        {"link", "add", "mdns0", "type", "veth", "peer", "name", "mdns1"},
    };
    for (const auto& command : setup) {
        if (std::string failure = run_ip(command); !failure.empty()) return failure;
    }
    // Without duplicate address detection the link-local addresses are usable at once.
    for (const char* interface : {"mdns0", "mdns1"}) {
        // Written before the link comes up, because that is when the kernel starts to assign the
        // address.
        std::ofstream(std::string("/proc/sys/net/ipv6/conf/") + interface + "/accept_dad") << "0";
        if (std::string failure = run_ip({"link", "set", interface, "up"}); !failure.empty()) {
            return failure;
        }
    }
    // The kernel assigns the addresses on its own time after both ends are up, hence the polling.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!has_link_local_v6("mdns0") || !has_link_local_v6("mdns1")) {
        if (std::chrono::steady_clock::now() > deadline) {
            return "the veth pair got no IPv6 link-local address";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

}  // namespace zq_mdns::test_peers
