// Real signed and encrypted exchanges with the test server, as tshark's OPC UA dissector reads
// them: every chunk whole, its clear headers read, nothing malformed.
#include "secured_connection.hpp"

#include <gtest/gtest.h>
#include <test_support/tcp_capture.hpp>

namespace zq_opcua::opcua_client {
namespace {

using testing::OpcUaTestServer;
using testing::SecuredConnection;

constexpr std::uint16_t opcua_port = 4840;  // where tshark looks for OPC UA

std::size_t count_of(const std::string& text, const std::string& wanted) {
    std::size_t count = 0;
    for (auto at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1))
        ++count;
    return count;
}

TEST_P(SecuredConnection, TsharkReadsTheWholeExchangeWithoutMalformedPackets) {
    ASSERT_NO_FATAL_FAILURE(trust_server());
    auto& server = OpcUaTestServer::instance();
    {
        OpcUaProtocolClient client;
        auto connected = client.connect(config(server.recording_endpoint_url()));
        ASSERT_TRUE(connected) << connected.error();
        auto written =
            client.write_tag({"ns=2;s=Typed.Int32", "", "Int32"}, {"", "", std::int64_t{5}, 0});
        ASSERT_TRUE(written) << written.error();
        ASSERT_TRUE(client.read_tags({{"ns=2;s=Memory.12", "", ""}}));
    }

    // Discovery and the session each have their own connection; tshark reads them one by one.
    std::size_t connections = 0;
    std::size_t opens = 0;
    std::size_t messages = 0;
    test_support::TcpCapture capture(opcua_port);
    auto decode = [&] {
        auto decoded = test_support::tshark_decode(capture);
        EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
        opens += count_of(decoded, "Message Type: OPN");
        messages += count_of(decoded, "Message Type: MSG");
        capture = test_support::TcpCapture(opcua_port);
    };
    for (const auto& block : server.recorded_wire()) {
        bool hello =
            block.bytes.size() >= 3 && std::equal(block.bytes.begin(), block.bytes.begin() + 3,
                                                  std::string_view("HEL").begin());
        if (hello && connections++ > 0) decode();
        if (block.from_client)
            capture.client_sent(block.bytes);
        else
            capture.server_sent(block.bytes);
    }
    decode();
    EXPECT_EQ(connections, 2u);
    EXPECT_EQ(opens, 4u);  // request and answer on each connection
    // GetEndpoints; CreateSession, ActivateSession, Write and Read: requests and answers.
    EXPECT_GE(messages, 10u);
}

INSTANTIATE_TEST_SUITE_P(EveryPolicyAndMode, SecuredConnection, testing::every_policy_and_mode(),
                         testing::name_of);

}  // namespace
}  // namespace zq_opcua::opcua_client
