// The client stack's discovery, keep-alive and token renewal against a real OPC UA server.
#include "opcua_test_server.hpp"
#include "zq_opcua/ua/client.hpp"
#include "zq_opcua/ua/framing.hpp"
#include "zq_opcua/ua/session_task.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zq_opcua::ua {
namespace {

using testing::OpcUaTestServer;
using namespace std::chrono_literals;

// The result is a fixed moment counted from this call, so each step that needs its full time has
// to ask for a new one.
Deadline in_seconds(int seconds) {
    return Clock::now() + std::chrono::seconds(seconds);
}

// Asks the server for its endpoints and picks the first without security. Fatal assertions need a
// void function, so a failure is only recorded here: a failed request continues with an empty
// list, and the caller gets a default description.
EndpointDescription none_endpoint(const std::string& url) {
    auto endpoints = get_endpoints(url, in_seconds(10));
    EXPECT_TRUE(endpoints) << endpoints.error().text();
    for (auto& endpoint : endpoints.value_or(std::vector<EndpointDescription>{})) {
        if (endpoint.security_policy_uri == security_policy_none_uri) return endpoint;
    }
    ADD_FAILURE() << "no endpoint with security policy None";
    return {};
}

// Everything but the client's identity keeps its default; tests shorten single time-outs on their
// own copy.
SessionSettings quick_settings() {
    SessionSettings settings;
    settings.client = {"urn:tandrel-test", "urn:tandrel-test", "Tandrel test"};
    return settings;
}

ReadRequest read_of(std::string name) {
    ReadRequest request;
    request.nodes = {NodeId::string(2, std::move(name))};
    return request;
}

TEST(Discovery, FindsTheNoneEndpointWithItsLoginPolicies) {
    auto endpoint = none_endpoint(OpcUaTestServer::instance().endpoint_url());
    EXPECT_EQ(endpoint.security_mode, MessageSecurityMode::None);
    auto has = [&](UserTokenType type) {
        return std::any_of(endpoint.user_identity_tokens.begin(),
                           endpoint.user_identity_tokens.end(),
                           [type](const UserTokenPolicy& p) { return p.token_type == type; });
    };
    EXPECT_TRUE(has(UserTokenType::Anonymous));
    EXPECT_TRUE(has(UserTokenType::UserName));
}

// One node takes 30 bytes in the request: 16 for the id with its nine-character name, 4 for the
// attribute, 4 for the absent range and 6 for the encoding. 5000 of them make 150,000 bytes. The
// last value is right only if the whole answer was put together.
TEST(SessionRequests, LargeRequestsAndResponsesTravelInSeveralChunks) {
    auto url = OpcUaTestServer::instance().endpoint_url();
    Session session(url, none_endpoint(url), Login{}, quick_settings());
    ASSERT_TRUE(session.establish(in_seconds(10)));
    ReadRequest request;
    request.nodes.assign(5000, NodeId::string(2, "Memory.12"));  // about 150 kB each way
    auto values = session.read(request);
    ASSERT_TRUE(values) << values.error().text();
    ASSERT_EQ(values->size(), 5000u);
    EXPECT_EQ(values->back().value, Variant{2.5});
}

// Two sessions with equal settings differ only in the task, so the one without it is the control
// that shows the server really enforces the time-out.
TEST(SessionKeepAlive, AnIdleSessionOutlivesItsTimeoutOnlyWithTheTask) {
    auto url = OpcUaTestServer::instance().endpoint_url();
    auto settings = quick_settings();
    settings.requested_session_timeout_ms = 2000;
    auto endpoint = none_endpoint(url);

    auto kept = std::make_shared<Session>(url, endpoint, Login{}, settings);
    // The task brings the session up itself, so establish() is not called on this one; the session
    // is shared because test and task both use it.
    SessionTask task(kept, in_seconds(10));
    auto outcome = task.wait_for_connection(in_seconds(11));
    ASSERT_TRUE(outcome && *outcome);

    // Established by hand and then left alone: the 6 s sleep below is three times the requested
    // 2000 ms.
    auto idle = std::make_shared<Session>(url, endpoint, Login{}, settings);
    ASSERT_TRUE(idle->establish(in_seconds(10)));

    // Both stay idle for several session time-outs.
    std::this_thread::sleep_for(6s);
    auto value = kept->read(read_of("Memory.12"));
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(value->at(0).value, Variant{2.5});
    auto expired = idle->read(read_of("Memory.12"));
    ASSERT_FALSE(expired);
    // Only a bad status is required, so the test does not depend on how the loss of the session is
    // reported.
    EXPECT_TRUE(expired.error().status.is_bad());
}

TEST(SessionKeepAlive, RenewsTheChannelTokenBeforeItLapses) {
    auto url = OpcUaTestServer::instance().endpoint_url();
    auto settings = quick_settings();
    settings.requested_channel_lifetime_ms = 2500;  // the shortest lifetime the server grants
    auto session = std::make_shared<Session>(url, none_endpoint(url), Login{}, settings);
    SessionTask task(session, in_seconds(10));
    auto outcome = task.wait_for_connection(in_seconds(11));
    ASSERT_TRUE(outcome && *outcome);

    // Read only after the connection is up, so that the first token and not the absence of one is
    // compared.
    auto first_token = session->channel_token_id();
    auto deadline = in_seconds(20);
    // Gives up after 20 s, so a renewal that never comes fails the check below instead of looping
    // forever.
    while (session->channel_token_id() == first_token && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_NE(session->channel_token_id(), first_token);
    // Past the first token's lifetime the session still answers on the new one.
    std::this_thread::sleep_for(3s);
    auto value = session->read(read_of("Memory.12"));
    EXPECT_TRUE(value) << value.error().text();
}

// The endpoint description comes from the ordinary address, while the session itself runs through
// the dropping one; discovery thus stays out of the disturbed connection.
TEST(SessionLoss, AfterTheConnectionDropsEveryRequestFailsWithAClosedConnection) {
    auto& server = OpcUaTestServer::instance();
    auto session =
        std::make_shared<Session>(server.dropping_endpoint_url(),
                                  none_endpoint(server.endpoint_url()), Login{}, quick_settings());
    ASSERT_TRUE(session->establish(in_seconds(10)));
    ASSERT_TRUE(session->read(read_of("Memory.12")));

    // The read before this one succeeded on the same session, so the loss falls on this request,
    // which must end with an error and not wait for its answer.
    auto dropped = session->read(read_of("Memory.4040"));
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().status.name(), "BadConnectionClosed");
    // Memory.12 was readable a moment ago; its failure now shows that the session stays closed and
    // does not reconnect on its own.
    auto later = session->read(read_of("Memory.12"));
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().status.name(), "BadConnectionClosed");
}

// The 500 ms limit covers the whole of establish(). As the session never came up, a later read
// reports BadNotConnected, in contrast to the BadConnectionClosed of a session that was lost.
TEST(SessionEstablish, ASilentSessionRequestEndsAtTheDeadline) {
    auto& server = OpcUaTestServer::instance();
    auto session =
        std::make_shared<Session>(server.stalling_endpoint_url(),
                                  none_endpoint(server.endpoint_url()), Login{}, quick_settings());
    auto established = session->establish(Clock::now() + 500ms);
    ASSERT_FALSE(established);
    EXPECT_EQ(established.error().status, status::bad_timeout);
    auto read = session->read(read_of("Memory.12"));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().status.name(), "BadNotConnected");
}

}  // namespace
}  // namespace zq_opcua::ua
