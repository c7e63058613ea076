/*
 * Checks the address text given for a device and turns it into the host-and-port part of a URL.
 * target_authority picks one of three forms by brackets and colons, then has the small predicates
 * check each piece. Just the spelling is checked; no name is looked up.
 */
#include "tandrel_plc_lib/commands/target_address.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <charconv>

namespace tandrel_plc_lib::commands::target {
namespace {

bool is_ipv6(std::string_view text) {
    std::string copy(text);
    // A zone (fe80::1%eth0) is allowed when its name is plain.
    auto percent = copy.find('%');
    if (percent != std::string::npos) {
        std::string_view zone = std::string_view(copy).substr(percent + 1);
        if (zone.empty() || !std::all_of(zone.begin(), zone.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ||
                       c == '.';
            })) {
            return false;
        }
        // inet_pton takes no zone, so it is cut off once checked: "fe80::1%eth0" has its percent
        // sign at 7, leaving "fe80::1".
        copy.resize(percent);
    }
    in6_addr address{};
    return inet_pton(AF_INET6, copy.c_str(), &address) == 1;
}

// Counts each label's length and starts again at a dot, so "a..b" fails at the second dot with a
// count of 0, while one final dot passes. Dotted IPv4 text passes as well.
bool is_host_name(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    std::size_t label = 0;
    for (char c : text) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
        if (++label > 63) return false;
    }
    return label > 0 || text.back() == '.';
}

// The end check refuses "80x", the range 0 and 70000, and the length limit padded text such as
// "000080".
bool is_port(std::string_view text) {
    unsigned port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    return ec == std::errc() && end == text.data() + text.size() && port >= 1 && port <= 65535 &&
           text.size() <= 5;
}

std::string refused(std::string_view address) {
    return fmt::format("Invalid target address: {}", address);
}

}  // namespace

std::expected<std::string, std::string> target_authority(std::string_view address) {
    if (address.starts_with('[')) {
        auto close = address.find(']');
        if (close == std::string_view::npos || !is_ipv6(address.substr(1, close - 1))) {
            return std::unexpected(refused(address));
        }
        std::string_view rest = address.substr(close + 1);
        if (rest.empty()) return std::string(address);
        if (rest.front() != ':' || !is_port(rest.substr(1)))
            return std::unexpected(refused(address));
        return std::string(address);
    }
    // host:port has one colon, so more mean a bare IPv6 address, which gains brackets: "::1"
    // becomes "[::1]".
    if (std::count(address.begin(), address.end(), ':') > 1) {
        if (!is_ipv6(address)) return std::unexpected(refused(address));
        return fmt::format("[{}]", address);
    }
    auto colon = address.find(':');
    std::string_view host = address.substr(0, colon);
    if (!is_host_name(host)) return std::unexpected(refused(address));
    if (colon != std::string_view::npos && !is_port(address.substr(colon + 1))) {
        return std::unexpected(refused(address));
    }
    return std::string(address);
}

}  // namespace tandrel_plc_lib::commands::target
