// The client against a service of our own that records raw request bytes and answers scripted
// bytes and statuses.

#include "scripted_runtime_service.hpp"

#include <gtest/gtest.h>
#include <test_support/hex.hpp>
#include <test_support/loopback.hpp>
#include <zq_grpc/client.hpp>

namespace pb = zq_grpc::pb;
using test_support::hex;
using test_support::LoopbackSocket;
using test_support::to_hex;
using zq_grpc::client::ChannelSettings;
using zq_grpc::client::PlcRuntimeClient;
using zq_grpc_test::Answer;
using zq_grpc_test::ScriptedRuntimeService;

namespace {

// Built from the iterator range, so zero bytes inside a scripted reply, as in "0A 01 00", are
// kept.
std::string text(const pb::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// GoogleTest makes a new fixture for each test, so scripted answers, recorded requests and the
// connection count start afresh every time.
class ClientTest : public ::testing::Test {
  protected:
    PlcRuntimeClient connect(ChannelSettings settings = {}) {
        auto client = PlcRuntimeClient::connect(service.address(), settings);
        EXPECT_TRUE(client.has_value()) << client.error();
        return *client;
    }

    // Gives the newest recorded request, which belongs to the call just made as long as the test
    // makes its calls one after another. With nothing recorded it returns a default record, so the
    // comparison fails instead of calling back() on an empty list.
    zq_grpc_test::Received last() {
        auto all = service.received();
        return all.empty() ? zq_grpc_test::Received{} : all.back();
    }

    ScriptedRuntimeService service;
};

}  // namespace

TEST_F(ClientTest, EachCallGoesToItsPathWithItsRequestBytes) {
    const PlcRuntimeClient client = connect();
    using V = pb::VariableValue;
    // The client methods return different result types; wrapping each call in a function that
    // returns only has_value() lets one table hold them all.
    struct Case {
        std::function<bool()> call;
        const char* path;
        pb::Bytes request;
    };
    // The lambdas capture the client by reference and run only in the loop below. In the expected
    // bytes 0A is field 1 and 12 is field 2, both length-delimited. For force_dint, "12 02 18 05"
    // is a nested value of two bytes: field 3 as a varint, holding 5.
    const std::vector<Case> cases = {
        {[&] {
             return client.deploy({1, 2, 3}, "{}").has_value();
         },
         "/plc_runtime.PlcRuntime/Deploy", hex("0A 03 01 02 03 12 02 7B 7D")},
        {[&] { return client.start(R"({"scan_cycle_ms":0})").has_value(); },
         "/plc_runtime.PlcRuntime/Start", pb::encode(pb::StartConfig{R"({"scan_cycle_ms":0})"})},
        {[&] { return client.stop().has_value(); }, "/plc_runtime.PlcRuntime/Stop", {}},
        {[&] { return client.step().has_value(); }, "/plc_runtime.PlcRuntime/Step", {}},
        {[&] { return client.force_dint("x", 5).has_value(); },
         "/plc_runtime.PlcRuntime/ForceVariable", hex("0A 01 78 12 02 18 05")},
        {[&] { return client.force_bool("x", false).has_value(); },
         "/plc_runtime.PlcRuntime/ForceVariable", hex("0A 01 78 12 02 08 00")},
        {[&] { return client.force_string("x", "").has_value(); },
         "/plc_runtime.PlcRuntime/ForceVariable", hex("0A 01 78 12 02 2A 00")},
        {[&] { return client.force_variable("x", V::real(1.5f)).has_value(); },
         "/plc_runtime.PlcRuntime/ForceVariable", hex("0A 01 78 12 05 25 00 00 C0 3F")},
        {[&] { return client.unforce("x").has_value(); }, "/plc_runtime.PlcRuntime/UnforceVariable",
         hex("0A 01 78")},
    };
    // last() has to be read straight after each call, since the next call would add a newer
    // record.
    for (const Case& c : cases) {
        EXPECT_TRUE(c.call()) << c.path;
        const zq_grpc_test::Received got = last();
        EXPECT_EQ(got.method, c.path);
        EXPECT_EQ(to_hex(got.bytes), to_hex(c.request)) << c.path;
    }
    // All nine calls above must have gone over the same connection.
    EXPECT_EQ(service.connection_count(), 1u);
}

TEST_F(ClientTest, RepliesAreDecodedAsTheyAre) {
    // The Start reply sets field 1 to 2, field 2 to 5 and field 6 to "ok"; the three doubles are
    // absent and must read as 0. The other two replies carry only field 2, the error text, so
    // their success flag is absent and must read as false.
    service.answer("Start", Answer::reply(text(hex("08 02 10 05 32 02 6F 6B"))));
    service.answer("Deploy", Answer::reply(text(hex("12 04 6E 6F 70 65"))));
    service.answer("ForceVariable", Answer::reply(text(hex("12 03 62 61 64"))));
    const PlcRuntimeClient client = connect();

    auto started = client.start("{}");
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(*started, (pb::RuntimeState{2, 5, 0, 0, 0, "ok"}));
    auto deployed = client.deploy({}, "");
    ASSERT_TRUE(deployed.has_value()) << deployed.error();
    EXPECT_EQ(*deployed, (pb::DeployResponse{false, "nope", std::nullopt}));
    // success false is the service's answer, not a failed call.
    auto forced = client.force_dint("x", 1);
    ASSERT_TRUE(forced.has_value()) << forced.error();
    EXPECT_EQ(*forced, (pb::ForceResponse{false, "bad", std::nullopt}));
}

TEST_F(ClientTest, FailedCallsReportTheirStatus) {
    struct Case {
        const char* method;
        Answer answer;
        const char* error;
    };
    // The first two answers are failures reported by the service, whose code and text must come
    // through unchanged. The third is a reply whose bytes do not decode: 0A is field 1 with the
    // length-delimited type, where a varint belongs. The client turns that into an INTERNAL status
    // of its own.
    const Case cases[] = {
        {"Stop", Answer::failure(grpc::StatusCode::UNAVAILABLE, "runtime busy"),
         "status UNAVAILABLE: runtime busy"},
        {"Stop", Answer::failure(grpc::StatusCode::FAILED_PRECONDITION, "no program"),
         "status FAILED_PRECONDITION: no program"},
        {"Stop", Answer::reply(text(hex("0A 01 00"))),
         "status INTERNAL: failed to decode RuntimeState: status: wire type length-delimited, "
         "expected varint"},
    };
    const PlcRuntimeClient client = connect();
    for (const Case& c : cases) {
        // Set before the call, and each round relies on the new answer for "Stop" replacing the
        // one before.
        service.answer(c.method, c.answer);
        auto stopped = client.stop();
        ASSERT_FALSE(stopped.has_value()) << c.error;
        EXPECT_EQ(stopped.error(), c.error);
    }
    // A call that ends with no message at all must be told apart from one whose message has zero
    // bytes: the first is an error, the second a valid RuntimeState.
    service.answer("Step", Answer::no_message());
    auto stepped = client.step();
    ASSERT_FALSE(stepped.has_value());
    EXPECT_EQ(stepped.error(), "status INTERNAL: no reply message");
    // An empty reply message is a reply at its defaults.
    service.answer("Step", Answer::reply(""));
    auto empty = client.step();
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_EQ(*empty, pb::RuntimeState{});
}

TEST_F(ClientTest, ACallWithoutReplyEndsAtTheRequestTimeout) {
    service.answer("Step", Answer::never());
    // The short timeout is what ends this call, since the scripted answer never comes; it also
    // bounds how long the test takes.
    const PlcRuntimeClient client = connect({.request_timeout = std::chrono::seconds(1)});
    auto stepped = client.step();
    ASSERT_FALSE(stepped.has_value());
    EXPECT_EQ(stepped.error(), "status DEADLINE_EXCEEDED: Deadline Exceeded");
    // The connection stays usable.
    service.answer("Step", Answer::reply(""));
    EXPECT_TRUE(client.step().has_value());
}

TEST_F(ClientTest, CopiesShareOneConnectionAndClientsHaveTheirOwn) {
    const PlcRuntimeClient first = connect();
    // The copy is used after the original, so a connection opened per object would raise the count
    // to 2.
    const PlcRuntimeClient copy = first;  // NOLINT(performance-unnecessary-copy-initialization)
    ASSERT_TRUE(first.stop().has_value());
    ASSERT_TRUE(copy.stop().has_value());
    EXPECT_EQ(service.connection_count(), 1u);

    // gRPC can share connections between channels that have the same target and arguments, so a
    // count of 2 for two clients of one address does not come by itself. Calling the first client
    // again shows that it keeps using its own connection and opens no third.
    const PlcRuntimeClient second = connect();
    ASSERT_TRUE(second.stop().has_value());
    ASSERT_TRUE(first.stop().has_value());
    EXPECT_EQ(service.connection_count(), 2u);
}

TEST(ClientConnect, ARefusedConnectionFailsAtOnce) {
    const LoopbackSocket closed(LoopbackSocket::Mode::refusing);
    // A long connect timeout: only the refusal can end the wait in time for the test.
    auto client =
        PlcRuntimeClient::connect(closed.http_url(), {.connect_timeout = std::chrono::minutes(5)});
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error(), "transport error: cannot connect to " + closed.http_url());
}

TEST(ClientConnect, APeerThatNeverAnswersTimesOut) {
    const LoopbackSocket silent(LoopbackSocket::Mode::listening);
    // The error text repeats this duration, so a change here also needs one in the expected
    // message.
    auto client = PlcRuntimeClient::connect(silent.http_url(),
                                            {.connect_timeout = std::chrono::milliseconds(300)});
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error(),
              "transport error: connecting to " + silent.http_url() + " timed out after 300 ms");
}

TEST(ClientConnect, AnAddressThatIsNoHttpUriFailsBeforeConnecting) {
    auto client = PlcRuntimeClient::connect("host:50051");
    ASSERT_FALSE(client.has_value());
    // The text has no "transport error" prefix, unlike the failures of a real connection attempt:
    // without "://" the address is refused while it is still being parsed.
    EXPECT_EQ(client.error(), "invalid address `host:50051`: expected http://host:port");
}

TEST(ClientConnect, AnIpv6LoopbackServiceIsReached) {
    ScriptedRuntimeService service("[::1]");
    // Port 0 is taken to mean that the service could not listen on the IPv6 loopback; the test is
    // skipped there rather than failed.
    if (service.port() == 0) GTEST_SKIP() << "no IPv6 loopback here";
    // Sets field 1 to 7, which differs from the default 0, so the check at the end proves that
    // this reply arrived.
    service.answer("Stop", Answer::reply(text(hex("08 07"))));
    auto client = PlcRuntimeClient::connect(service.address());
    ASSERT_TRUE(client.has_value()) << client.error();
    auto stopped = client->stop();
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped->status, 7);
}
