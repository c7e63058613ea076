// Signed and encrypted connections of the client layer against a real OPC UA server, for every
// security policy in modes Sign and SignAndEncrypt.
#include "secured_connection.hpp"
#include "zq_opcua/ua/client.hpp"
#include "zq_opcua/ua/session_task.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace zq_opcua::opcua_client {
namespace {

using testing::OpcUaTestServer;
using testing::SecuredConnection;
using namespace std::chrono_literals;

// Writes and reads back ten typed values over one secured connection, then uses a second,
// unsecured client as the reference for other nodes, and ends with one oversized read on the
// secured connection.
TEST_P(SecuredConnection, ReadsAndWritesEveryDataTypeOnceTheServerIsTrusted) {
    // A fatal assertion inside trust_server() only leaves that helper, so this macro is what stops
    // the test; without the moved certificate the connect below would be refused.
    ASSERT_NO_FATAL_FAILURE(trust_server());
    OpcUaProtocolClient client;
    auto connected = client.connect(config(url_));
    ASSERT_TRUE(connected) << connected.error();

    struct Case {
        std::string type;
        json_io::Value written;
        json_io::Value read;
    };
    // The integers need the width of their type: -70000 does not fit 16 bits, -5000000000 and
    // 9000000000 do not fit 32, and 4000000000 lies above the signed 32-bit maximum of 2147483647.
    // 0.5 and -2.25 are exact in binary, so plain equality holds after the round trip.
    const Case cases[] = {
        {"Boolean", true, true},
        {"Int16", std::int64_t{-1234}, std::int64_t{-1234}},
        {"Int32", std::int64_t{-70000}, std::int64_t{-70000}},
        {"Int64", std::int64_t{-5000000000}, std::int64_t{-5000000000}},
        {"UInt16", std::uint64_t{65535}, std::uint64_t{65535}},
        {"UInt32", std::uint64_t{4000000000u}, std::uint64_t{4000000000u}},
        {"UInt64", std::uint64_t{9000000000u}, std::uint64_t{9000000000u}},
        {"Float", 0.5, 0.5},
        {"Double", -2.25, -2.25},
        {"String", "grüße", "grüße"},
    };
    for (const auto& c : cases) {
        OpcUaNode node{"ns=2;s=Typed." + c.type, c.type, c.type};
        auto written = client.write_tag(node, {"", "", c.written, 0});
        // A failed write is recorded and the loop goes on; the read below has to be fatal because
        // its result is dereferenced right after.
        EXPECT_TRUE(written) << c.type << ": " << written.error();
        auto values = client.read_tags({node});
        ASSERT_TRUE(values) << values.error();
        EXPECT_EQ(values->at(0).value, c.read) << c.type;
    }
    // Every other node reads as it does over a channel without security.
    std::vector<OpcUaNode> nodes;
    for (const char* name :
         {"Memory.7", "Memory.8", "Memory.9", "Memory.10", "Memory.11", "Memory.13", "Memory.14",
          "Memory.15", "Memory.16", "Memory.17", "Memory.66", "Input.2.3"}) {
        nodes.push_back({std::string("ns=2;s=") + name, name, ""});
    }
    OpcUaProtocolClient plain;
    ASSERT_TRUE(plain.connect({url_, "", "", std::nullopt, std::nullopt}));
    auto secured_values = client.read_tags(nodes);
    auto plain_values = plain.read_tags(nodes);
    ASSERT_TRUE(secured_values && plain_values);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(secured_values->at(i).value, plain_values->at(i).value) << nodes[i].node_id;
    }
    // Index 7 is Memory.15 in the list above, so a name inserted before it shifts this check. The
    // fixed 200 catches both clients agreeing on a wrong value.
    EXPECT_EQ(secured_values->at(7).value, json_io::Value(std::uint64_t{200}));

    // A large read travels in several signed (and encrypted) chunks both ways.
    std::vector<OpcUaNode> many(3000, OpcUaNode{"ns=2;s=Memory.12", "", ""});
    auto values = client.read_tags(many);
    ASSERT_TRUE(values) << values.error();
    EXPECT_EQ(values->back().value, json_io::Value(2.5));
}

TEST_P(SecuredConnection, RenewsTheChannelTokenAndKeepsAnswering) {
    ASSERT_NO_FATAL_FAILURE(trust_server());
    using namespace zq_opcua::ua;
    ClientConfig config;
    config.application_name = "Uaprobe Client";
    config.application_uri = "urn:uaprobe-client";
    // Has to be the store into which trust_server() moved the server certificate, or the connect
    // below would meet an unknown server.
    config.certificate_store = tmpdir_->store();
    config.session.client = {config.application_uri, config.application_uri,
                             config.application_name};
    config.session.requested_channel_lifetime_ms = 2500;  // the shortest the server grants
    auto client = UaClient::create(config);
    ASSERT_TRUE(client);
    auto session = client->connect_to_matching_endpoint(url_, *policy_uri(GetParam().policy),
                                                        *parse_mode(GetParam().mode), Login{});
    ASSERT_TRUE(session) << session.error().text();
    // The wait below lasts one second longer than the task's own deadline, so a connect that runs
    // into that deadline can still be reported as an outcome.
    SessionTask task(*session, Clock::now() + 10s);
    auto outcome = task.wait_for_connection(Clock::now() + 11s);
    ASSERT_TRUE(outcome && *outcome);

    auto first_token = (*session)->channel_token_id();
    // Polls until the token id changes; the 20 s limit only keeps a missing renewal from hanging
    // the test, and the check after the loop then reports it.
    auto deadline = Clock::now() + 20s;
    while ((*session)->channel_token_id() == first_token && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE((*session)->channel_token_id(), first_token);
    // The first token was issued before the loop, so 3 s more exceeds its 2.5 s lifetime whenever
    // the renewal came.
    std::this_thread::sleep_for(3s);  // past the first token's lifetime
    ReadRequest request;
    request.nodes = {NodeId::string(2, "Memory.12")};
    auto value = (*session)->read(request);
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(value->at(0).value, Variant{2.5});
}

// A chunk changed on the way, or an earlier one sent again, ends the exchange and the connection.
TEST_P(SecuredConnection, ATamperedOrReplayedChunkFailsTheExchange) {
    ASSERT_NO_FATAL_FAILURE(trust_server());
    auto& server = OpcUaTestServer::instance();
    // Each endpoint spoils the exchange in its own way, and the status tells the two apart.
    // Connecting through it still has to succeed, so the failure must first show in a read.
    const std::pair<std::string, std::string> cases[] = {
        {server.tampering_endpoint_url(), "Read failed: BadSecurityChecksFailed"},
        {server.replaying_endpoint_url(), "Read failed: BadSequenceNumberInvalid"},
    };
    for (const auto& [url, failure] : cases) {
        OpcUaProtocolClient client;
        auto connected = client.connect(config(url));
        ASSERT_TRUE(connected) << connected.error();
        const std::vector<OpcUaNode> nodes{{"ns=2;s=Memory.12", "", ""}};
        auto forged = client.read_tags(nodes);
        ASSERT_FALSE(forged) << url;
        EXPECT_EQ(forged.error(), failure);
        auto later = client.read_tags(nodes);
        ASSERT_FALSE(later);
        // The second read reports the closed connection and not the first failure again: the
        // client neither keeps using the channel nor reconnects by itself.
        EXPECT_EQ(later.error(), "Read failed: BadConnectionClosed");
    }
}

TEST_P(SecuredConnection, LogsInWithAUserNameAndPassword) {
    ASSERT_NO_FATAL_FAILURE(trust_server());
    // The first pair fixes the element type, to which the bare braces of the second convert. The
    // wrong password shows that the login is really checked, as all else in the two connects is
    // equal.
    for (const auto& [password, connects] : {std::pair{"secret", true}, {"wrong", false}}) {
        OpcUaProtocolClient client;
        auto login = config(url_);
        login.username = "operator";
        login.password = password;
        auto connected = client.connect(login);
        EXPECT_EQ(connected.has_value(), connects) << password;
    }
}

// Five policies in two modes give ten runs of each test above, with names ending in, for example,
// Basic256_Sign.
INSTANTIATE_TEST_SUITE_P(EveryPolicyAndMode, SecuredConnection, testing::every_policy_and_mode(),
                         testing::name_of);

}  // namespace
}  // namespace zq_opcua::opcua_client
