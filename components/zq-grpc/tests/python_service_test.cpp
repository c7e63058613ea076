// The client against an independent runtime service (grpcio with raw generic handlers).

#include "python_runtime_service.hpp"

#include <gtest/gtest.h>
#include <test_support/hex.hpp>
#include <zq_grpc/client.hpp>

namespace pb = zq_grpc::pb;
using test_support::to_hex;
using zq_grpc::client::PlcRuntimeClient;
using zq_grpc_test::PythonRuntimeService;

namespace {

PlcRuntimeClient connect(const PythonRuntimeService& service,
                         zq_grpc::client::ChannelSettings settings = {}) {
    auto client = PlcRuntimeClient::connect(service.address(), settings);
    EXPECT_TRUE(client.has_value()) << client.error();
    return *client;
}

}  // namespace

TEST(PythonService, RequestsArriveAsWrittenAndRepliesReadBack) {
    // The replies are hex of the encoded messages. In the last one 08 01 is success and 1A 0D
    // opens a 13-byte update: 0A 01 78 is the name "x", 12 04 44 49 4E 54 the type "DINT", and 1A
    // 02 18 05 a value holding dint 5.
    PythonRuntimeService service(R"({"Start": {"reply": "0802"},
        "Deploy": {"reply": "0801120268691A020803"},
        "ForceVariable": {"reply": "08011A0D0A0178120444494E541A021805"}})");
    ASSERT_NE(service.port(), 0);
    const PlcRuntimeClient client = connect(service);

    auto started = client.start(R"({"scan_cycle_ms":10})");
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(started->status, 2);
    // Each next_call() takes one printed request, so every client call must be matched by one here
    // or later checks would see an earlier request.
    auto call = service.next_call();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->method, "Start");
    EXPECT_EQ(call->request_hex, to_hex(pb::encode(pb::StartConfig{R"({"scan_cycle_ms":10})"})));

    auto deployed = client.deploy({0xDE, 0xAD}, R"({"io_mappings":[]})");
    ASSERT_TRUE(deployed.has_value()) << deployed.error();
    EXPECT_EQ(*deployed, (pb::DeployResponse{true, "hi", pb::RuntimeState{3, 0, 0, 0, 0, ""}}));
    call = service.next_call();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->method, "Deploy");
    // Field 1 holds the two bytecode bytes; 12 12 is field 2 with a length of 18, the size of the
    // JSON text.
    EXPECT_EQ(call->request_hex,
              "0A 02 DE AD 12 12 " + to_hex(std::string(R"({"io_mappings":[]})")));

    auto forced = client.force_dint("x", -1);
    ASSERT_TRUE(forced.has_value()) << forced.error();
    ASSERT_TRUE(forced->current.has_value());
    EXPECT_EQ(forced->current->current, pb::VariableValue::dint(5));
    call = service.next_call();
    ASSERT_TRUE(call.has_value());
    // A negative dint is sign-extended to 64 bits, so -1 takes a ten-byte varint: nine FF bytes
    // carry 63 bits and the final 01 the last. With its tag 18 that makes the 0B (11) bytes of the
    // value.
    EXPECT_EQ(call->request_hex, "0A 01 78 12 0B 18 FF FF FF FF FF FF FF FF FF 01");

    // The script has no entry for this method, yet the call succeeds. An empty name is not
    // written, so the request has no bytes at all.
    ASSERT_TRUE(client.unforce("").has_value());
    call = service.next_call();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->method, "UnforceVariable");
    EXPECT_EQ(call->request_hex, "");
}

TEST(PythonService, StatusesAndSilenceBecomeErrors) {
    PythonRuntimeService service(R"({"Stop": {"code": "UNAVAILABLE", "details": "down"},
        "Step": {"silent": true}, "Start": {"reply": "0A0100"}})");
    ASSERT_NE(service.port(), 0);
    // The short timeout bounds the wait for the silent Step, which ends only when this deadline
    // passes.
    const PlcRuntimeClient client = connect(service, {.request_timeout = std::chrono::seconds(1)});
    auto stopped = client.stop();
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), "status UNAVAILABLE: down");
    auto stepped = client.step();
    ASSERT_FALSE(stepped.has_value());
    EXPECT_EQ(stepped.error(), "status DEADLINE_EXCEEDED: Deadline Exceeded");
    // The call itself succeeds, but the reply 0A 01 00 marks field 1 as length-delimited where
    // status must be a varint. The client reports the decoding failure in the same form as a
    // status from the server.
    auto started = client.start("{}");
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(),
              "status INTERNAL: failed to decode RuntimeState: status: wire type "
              "length-delimited, expected varint");
}

// gRPC channels with equal targets and arguments may share a connection by default, so two clients
// in one process would not differ in peer without separate connections.
TEST(PythonService, EachClientOpensItsOwnConnection) {
    PythonRuntimeService service("{}");
    ASSERT_NE(service.port(), 0);
    const PlcRuntimeClient first = connect(service);
    const PlcRuntimeClient second = connect(service);
    ASSERT_TRUE(first.stop().has_value());
    ASSERT_TRUE(second.stop().has_value());
    auto a = service.next_call();
    auto b = service.next_call();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->peer, b->peer);
}
