/*
 * Splits an opc.tcp URL into host and port. The scheme is checked first, the path is dropped, and
 * a leading bracket then decides whether the host is read as an IPv6 address. Without a port in
 * the text, the address keeps the port that EndpointAddress starts with.
 */
#include "zq_opcua/ua/endpoint_url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zq_opcua::ua {
namespace {

constexpr std::string_view scheme = "opc.tcp://";

// Only the URL side is lowered, so scheme must stay in lower case. The cast is needed because
// tolower is undefined for negative char values.
bool starts_with_scheme(std::string_view url) {
    return url.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

std::expected<EndpointAddress, std::string> parse_endpoint_url(std::string_view url) {
    auto invalid = [url](std::string_view why) {
        return std::unexpected(fmt::format("invalid endpoint URL '{}': {}", url, why));
    };
    if (!starts_with_scheme(url)) return invalid("it must begin with opc.tcp://");
    auto authority = url.substr(scheme.size());
    // Without a slash, find gives npos and substr keeps the whole text.
    authority = authority.substr(0, authority.find('/'));

    EndpointAddress address;
    std::string_view port_text;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return invalid("missing ] after the IPv6 address");
        address.host = authority.substr(1, close - 1);
        auto after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return invalid("unexpected text after ]");
        if (!after.empty()) port_text = after.substr(1);
    } else {
        auto colon = authority.find(':');
        address.host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            // A second colon means a bare address such as ::1, where the port could not be told
            // from the last group.
            if (authority.find(':', colon + 1) != std::string_view::npos) {
                return invalid("an IPv6 address must be written in brackets");
            }
            port_text = authority.substr(colon + 1);
        }
    }
    if (address.host.empty()) return invalid("missing host");
    // An empty port, as in "host:", counts as no port.
    if (!port_text.empty()) {
        unsigned port = 0;
        auto [end, error] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        // from_chars stops at the first non-digit, so "48x" is caught by the end check. Parsing
        // into a wider type lets 70000 fail here instead of wrapping to 4464.
        if (error != std::errc{} || end != port_text.data() + port_text.size() || port == 0 ||
            port > 65535) {
            return invalid("bad port");
        }
        address.port = static_cast<std::uint16_t>(port);
    }
    return address;
}

}  // namespace zq_opcua::ua
