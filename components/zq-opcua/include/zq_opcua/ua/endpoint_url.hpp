#pragma once
// Host and port of an opc.tcp endpoint URL: opc.tcp://host[:port][/path], an IPv6 host in
// brackets, port 4840 when none is given.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zq_opcua::ua {

struct EndpointAddress {
    std::string host;  // without brackets
    std::uint16_t port = 4840;
};

std::expected<EndpointAddress, std::string> parse_endpoint_url(std::string_view url);

}  // namespace zq_opcua::ua
