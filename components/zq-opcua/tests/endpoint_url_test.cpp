/*
 * Runs parse_endpoint_url over a table of accepted and refused URLs. The scheme matches in any
 * case, a URL without a port gets 4840, and the brackets around an IPv6 address are dropped from
 * the host.
 */
#include "zq_opcua/ua/endpoint_url.hpp"

#include <gtest/gtest.h>

namespace zq_opcua::ua {
namespace {

struct UrlCase {
    std::string url;
    std::string host;  // empty: the URL is refused
    // Not compared for refused URLs. Port 0 and 65536, one more than 16 bits hold, are both
    // refused.
    std::uint16_t port = 0;
};

TEST(EndpointUrl, HostAndPortOfOpcTcpUrls) {
    const UrlCase cases[] = {
        {"opc.tcp://10.0.0.5:4840/", "10.0.0.5", 4840},
        {"opc.tcp://plc.local:48010/UA/Server", "plc.local", 48010},
        {"OPC.TCP://host", "host", 4840},
        {"opc.tcp://[::1]:4841/", "::1", 4841},
        {"opc.tcp://[fe80::1]", "fe80::1", 4840},
        {"opc.tcp://::1:4840/", "", 0},  // IPv6 without brackets
        {"opc.tcp://[::1/", "", 0},
        {"opc.tcp://host:0/", "", 0},
        {"opc.tcp://host:65536/", "", 0},
        {"opc.tcp://host:x/", "", 0},
        {"opc.tcp://:4840/", "", 0},
        {"http://host:4840/", "", 0},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        auto address = parse_endpoint_url(c.url);
        if (c.host.empty()) {
            EXPECT_FALSE(address) << c.url;
            continue;
        }
        ASSERT_TRUE(address) << c.url << ": " << address.error();
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
    }
    // Without brackets the last colon is ambiguous: 4840 could be the port or the last group of
    // the address.
    EXPECT_EQ(
        parse_endpoint_url("opc.tcp://::1:4840/").error(),
        "invalid endpoint URL 'opc.tcp://::1:4840/': an IPv6 address must be written in brackets");
}

}  // namespace
}  // namespace zq_opcua::ua
