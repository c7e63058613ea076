// Deploy, run control and forces against a runtime service of our own that records the raw
// request bytes and answers scripted bytes and statuses.

#include "backend_fixture.hpp"
#include "scripted_runtime_service.hpp"
#include "tandrel_plc_lib/commands/deploy_records.hpp"
#include "tandrel_plc_lib/state.hpp"

#include <json_io/parse.hpp>
#include <json_io/write.hpp>
#include <test_support/hex.hpp>
#include <test_support/loopback.hpp>
#include <zq_grpc/pb.hpp>
#include <zq_plc_types/fixed_width.hpp>
#include <zq_plc_types/module.hpp>

namespace pb = zq_grpc::pb;
using tandrel_plc_lib::state::TargetKind;
using tandrel_test::BackendTest;
using test_support::hex;
using test_support::LoopbackSocket;
using zq_grpc_test::Answer;
using zq_grpc_test::ScriptedRuntimeService;
using zq_plc_types::CompiledModule;
using zq_plc_types::PlcValue;

namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON.
json_io::Value json(std::string_view text) {
    return *json_io::parse(text);
}

// Copies by range, so zero bytes inside a message survive. Scripted answers and recorded requests
// are both compared as strings.
std::string bytes(const pb::Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Builds an equal module on each call, so a test can load one copy and serialize another to get
// the image it expects in the request.
CompiledModule two_variables() {
    CompiledModule m;
    m.name = "Main";
    m.variable_slots = {{"x", PlcValue::dint(0)}, {"lamp", PlcValue::boolean(false)}};
    m.pou_table = {{"Main", 0}};
    return m;
}

}  // namespace

// Drives the backend's commands through the page while a scripted service plays the runtime. A
// test scripts an answer, makes a call, then checks the reply, the recorded request bytes and the
// backend's target state. SetUp scripts success for deploy and forces; a test that needs another
// outcome scripts the same method again. GoogleTest builds a new fixture for each test, so
// recorded requests and connection counts start afresh.
class GrpcTarget : public BackendTest {
  protected:
    void SetUp() override {
        BackendTest::SetUp();
        // In protobuf's wire format 08 is field 1 as a varint, and 01 its value: success is true.
        service.answer("Deploy", Answer::reply(bytes({0x08, 0x01})));
        service.answer("ForceVariable", Answer::reply(bytes({0x08, 0x01})));
        service.answer("UnforceVariable", Answer::reply(bytes({0x08, 0x01})));
    }

    tandrel_plc_lib::AppState& state() { return backend->state(); }
    // Puts the module straight into the compiler state that a deploy reads, so no source has to be
    // compiled first.
    void load(CompiledModule module) { state().compiler->lock()->module = std::move(module); }

    // With no mappings the `ioMappings` key is left out altogether, which is a different input
    // from an empty list.
    json_io::Value deploy_args(const std::string& addr, std::string_view mappings = "") {
        json_io::Value args = json_io::Value::object();
        args.insert("addr", addr);
        if (!mappings.empty()) args.insert("ioMappings", json(mappings));
        return args;
    }
    json_io::Value addr_args(const std::string& addr) {
        json_io::Value args = json_io::Value::object();
        args.insert("addr", addr);
        return args;
    }
    // Loads a module and deploys it without rows. The assertion returns from this helper alone, so
    // after a failure the calling test carries on with its own checks.
    void deploy() {
        load(two_variables());
        auto reply = page->call("deploy_via_grpc", deploy_args(service.address()));
        ASSERT_TRUE(reply.ok) << reply.error();
    }
    // Gives an empty string both when nothing was received and when the last request had no body.
    // A test that expects an empty body therefore has to check the method too.
    std::string last_request() {
        auto all = service.received();
        return all.empty() ? "" : all.back().bytes;
    }

    ScriptedRuntimeService service;
};

// No module is loaded here. The call fails with a message for the user, and no request reaches the
// service.
TEST_F(GrpcTarget, DeployNeedsACompiledProgram) {
    *state().io.mappings->lock() = {{"old", "input", "1", "modbus", ""}};
    auto reply = page->call("deploy_via_grpc",
                            deploy_args(service.address(), R"([["x","output","0","gpio"]])"));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(), "No compiled program. Build first.");
    EXPECT_EQ(state().io.mappings->lock()->size(), 1u);
    EXPECT_TRUE(service.received().empty());
}

TEST_F(GrpcTarget, DeploySendsTheModuleAndTheRowsAndBecomesTheTarget) {
    load(two_variables());
    // The two rows use the two accepted forms, an object with named fields and an array in field
    // order. The object leaves out the protocol address, while the array gives it as its fifth
    // element.
    auto reply = page->call(
        "deploy_via_grpc",
        deploy_args(service.address(),
                    R"([{"variable":"x","direction":"output","address":"0","driver_id":"modbus"},
                        ["lamp","input","7","mqtt","plant/\"lamp\""]])"));
    ASSERT_TRUE(reply.ok) << reply.error();

    const pb::Bytes image = zq_plc_types::serialize_fixed_width(two_variables());
    // The runtime gets other names than the page uses: `driver_id` becomes `driver`,
    // `protocol_address` becomes `connection_json` and `variable` becomes `variable_name`. The
    // direction is not sent, and a missing protocol address goes out as an empty string.
    const std::string io_config =
        R"({"io_mappings":[{"address":"0","connection_json":"","driver":"modbus","variable_name":"x"},)"
        R"({"address":"7","connection_json":"plant/\"lamp\"","driver":"mqtt","variable_name":"lamp"}]})";
    // The count is the size of the serialized module alone, without the mappings or the message
    // around them.
    EXPECT_EQ(json_io::write_compact(reply.value),
              fmt::format(R"({{"success":true,"message":"Deployed via gRPC","byte_count":{}}})",
                          image.size()));
    ASSERT_EQ(service.received().size(), 1u);
    EXPECT_EQ(service.received()[0].method, "/plc_runtime.PlcRuntime/Deploy");
    EXPECT_EQ(last_request(), bytes(pb::encode(pb::DeployRequest{image, io_config})));

    // The page reads its rows back under its own field names, direction included, with the omitted
    // protocol address filled in as empty.
    EXPECT_EQ(
        json_io::write_compact(page->call("get_io_mappings").value),
        R"([{"variable":"x","direction":"output","address":"0","driver_id":"modbus","protocol_address":""},)"
        R"({"variable":"lamp","direction":"input","address":"7","driver_id":"mqtt","protocol_address":"plant/\"lamp\""}])");
    // A successful deploy sets the address, the kind, the cached client with its address, and the
    // connected flag together. Forces and run control rely on them afterwards.
    auto& target = state().target;
    EXPECT_EQ(*target.ip->lock(), service.address());
    EXPECT_EQ(*target.kind->lock(), TargetKind::Grpc);
    EXPECT_EQ(*target.grpc_addr->lock(), service.address());
    EXPECT_NE(*target.grpc_client->lock(), nullptr);
    EXPECT_TRUE(target.connected->load());
}

TEST_F(GrpcTarget, DeployWithoutRowsSendsAnEmptyListAndEmptiesTheMappings) {
    *state().io.mappings->lock() = {{"old", "input", "1", "modbus", ""}};
    deploy();
    // The mappings are the last field of the request, so checking the end is enough and the module
    // image before them can be ignored.
    EXPECT_TRUE(last_request().ends_with(R"({"io_mappings":[]})"));
    // The earlier row is gone: leaving out the rows means none, not "keep what was there".
    EXPECT_EQ(page->call("get_io_mappings").value, json("[]"));
}

// The row lacks `driver_id`. Arguments are read before the command does its work, so one
// unreadable row fails the whole call and nothing is sent.
TEST_F(GrpcTarget, ARowThatDoesNotReadFailsTheCall) {
    load(two_variables());
    auto reply = page->call(
        "deploy_via_grpc",
        deploy_args(service.address(), R"([{"variable":"x","direction":"output","address":"0"}])"));
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(
        reply.error().starts_with("invalid args `ioMappings` for command `deploy_via_grpc`: "
                                  "missing field `driver_id`"))
        << reply.error();
    EXPECT_TRUE(service.received().empty());
}

// A refusal is the runtime's regular answer, so the call itself succeeds and carries success
// false. Only a transport or status failure becomes a call error.
TEST_F(GrpcTarget, ARefusedDeployIsAResultAndChangesNoTarget) {
    struct Case {
        const char* reply_hex;
        const char* result;
    };
    // An empty reply decodes to success false with an empty message, and the command's standard
    // text fills in for it. The second reply is field 2 (12) with nine bytes of text, which is
    // passed on as the message. The expected results stop before the byte count, so the module's
    // size does not matter here.
    const Case cases[] = {
        {"", R"({"success":false,"message":"Deployed via gRPC","byte_count":)"},
        {"12 09 62 61 64 20 69 6D 61 67 65",
         R"({"success":false,"message":"bad image","byte_count":)"},
    };
    load(two_variables());
    for (const Case& c : cases) {
        service.answer("Deploy", Answer::reply(bytes(hex(c.reply_hex))));
        auto reply = page->call("deploy_via_grpc", deploy_args(service.address()));
        ASSERT_TRUE(reply.ok) << reply.error();
        EXPECT_TRUE(json_io::write_compact(reply.value).starts_with(c.result))
            << json_io::write_compact(reply.value);
    }
    // The target still has the values of a backend that never deployed: no address, the WebSocket
    // kind, no client and not connected.
    auto& target = state().target;
    EXPECT_FALSE(target.ip->lock()->has_value());
    EXPECT_EQ(*target.kind->lock(), TargetKind::WebSocket);
    EXPECT_EQ(*target.grpc_client->lock(), nullptr);
    EXPECT_FALSE(target.connected->load());
}

TEST_F(GrpcTarget, DeployFailuresNameTheAddressOrTheCall) {
    load(two_variables());
    const LoopbackSocket refusing(LoopbackSocket::Mode::refusing);
    struct Case {
        std::string addr;
        std::string error;
    };
    service.answer("Deploy", Answer::failure(grpc::StatusCode::RESOURCE_EXHAUSTED, "too big"));
    // The cases fail at different stages: connecting, reading an address that lacks its scheme,
    // and the call itself. The first two errors name the address, the last gives the status code
    // and message instead.
    const Case cases[] = {
        {refusing.http_url(), "gRPC connection to " + refusing.http_url() +
                                  " failed: transport error: cannot connect to " +
                                  refusing.http_url()},
        {"127.0.0.1:50051",
         "gRPC connection to 127.0.0.1:50051 failed: invalid address "
         "`127.0.0.1:50051`: expected http://host:port"},
        {service.address(), "gRPC deploy failed: status RESOURCE_EXHAUSTED: too big"},
    };
    // The old row is put back in each round, so finding "x" afterwards proves that this very call
    // recorded its rows.
    for (const Case& c : cases) {
        *state().io.mappings->lock() = {{"old", "input", "1", "modbus", ""}};
        auto reply =
            page->call("deploy_via_grpc", deploy_args(c.addr, R"([["x","output","0","gpio"]])"));
        ASSERT_FALSE(reply.ok) << c.addr;
        EXPECT_EQ(reply.error(), c.error);
        // The rows were recorded before anything was sent.
        EXPECT_EQ(state().io.mappings->lock()->at(0).variable, "x");
    }
    // None of the three failures may leave the backend pointing at the new address or marked as
    // connected.
    EXPECT_EQ(*state().target.kind->lock(), TargetKind::WebSocket);
    EXPECT_FALSE(state().target.connected->load());
}

TEST_F(GrpcTarget, EveryDeployOpensANewConnectionAndReplacesTheCachedClient) {
    deploy();
    // Taken before the second deploy, to compare with the client that replaces it.
    const auto first = *state().target.grpc_client->lock();
    deploy();
    EXPECT_EQ(service.connection_count(), 2u);
    EXPECT_NE(*state().target.grpc_client->lock(), first);
    // Run control reuses the client of the latest deploy.
    ASSERT_TRUE(page->call("grpc_stop", addr_args(service.address())).ok);
    EXPECT_EQ(service.connection_count(), 2u);
    // Entry 1 is the second deploy. An equal peer means the stop travelled over that deploy's
    // connection and not the first one's.
    EXPECT_EQ(service.received().back().peer, service.received()[1].peer);
}

TEST_F(GrpcTarget, RunControlAnswersTheReplyStatus) {
    // 08 02 is status 2; 32 01 61 is field 6 holding one byte of text. The answer carries the
    // status alone, as a string.
    service.answer("Start", Answer::reply(bytes({0x08, 0x02, 0x32, 0x01, 0x61})));
    // A negative protobuf integer is sent as a ten-byte varint of its 64-bit form. These ten bytes
    // after the tag are -2, which must come back with its sign.
    service.answer(
        "Stop",
        Answer::reply(bytes({0x08, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})));
    // A field with its default value is absent on the wire, so a reply without bytes means status
    // 0.
    service.answer("Step", Answer::reply(""));
    json_io::Value start = addr_args(service.address());
    // Zero is passed on as it is and not replaced by a default cycle time.
    start.insert("cycleMs", 0);
    EXPECT_EQ(page->call("grpc_start", start).value, json(R"("2")"));
    EXPECT_EQ(last_request(), bytes(pb::encode(pb::StartConfig{R"({"scan_cycle_ms":0})"})));
    // Inserting the key again replaces the zero. This is the largest unsigned 32-bit value, and it
    // must not turn negative on its way into the JSON text.
    start.insert("cycleMs", 4294967295u);
    EXPECT_EQ(page->call("grpc_start", start).value, json(R"("2")"));
    EXPECT_EQ(last_request(),
              bytes(pb::encode(pb::StartConfig{R"({"scan_cycle_ms":4294967295})"})));
    EXPECT_EQ(page->call("grpc_stop", addr_args(service.address())).value, json(R"("-2")"));
    EXPECT_EQ(page->call("grpc_step", addr_args(service.address())).value, json(R"("0")"));
    // A step request has no body. The method check below shows that this empty string really comes
    // from the step.
    EXPECT_EQ(last_request(), "");
    EXPECT_EQ(service.received().back().method, "/plc_runtime.PlcRuntime/Step");
}

// Run control connects by itself when no client is cached for the address. The two stops here
// share the one connection that the first of them opened.
TEST_F(GrpcTarget, RunControlReusesTheClientForTheSameAddressOnly) {
    ScriptedRuntimeService other;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(page->call("grpc_stop", addr_args(service.address())).ok);
    EXPECT_EQ(service.connection_count(), 1u);

    auto& target = state().target;
    EXPECT_EQ(*target.grpc_addr->lock(), service.address());
    EXPECT_TRUE(target.connected->load());
    // It makes the service the cached client but neither the target address nor its kind.
    EXPECT_FALSE(target.ip->lock()->has_value());
    EXPECT_EQ(*target.kind->lock(), TargetKind::WebSocket);

    // The cache holds a single client. Stepping the other service replaces it, so going back to
    // the first address opens a second connection there.
    ASSERT_TRUE(page->call("grpc_step", addr_args(other.address())).ok);
    EXPECT_EQ(other.connection_count(), 1u);
    EXPECT_EQ(*target.grpc_addr->lock(), other.address());
    ASSERT_TRUE(page->call("grpc_step", addr_args(service.address())).ok);
    EXPECT_EQ(service.connection_count(), 2u);
}

TEST_F(GrpcTarget, RunControlFailures) {
    const LoopbackSocket refusing(LoopbackSocket::Mode::refusing);
    // Without a cached client the call has to connect first, and its error says "connect failed".
    // Once connected, errors name the operation instead, as the start, stop and step below show.
    EXPECT_EQ(page->call("grpc_stop", addr_args(refusing.http_url())).error(),
              "gRPC connect failed: transport error: cannot connect to " + refusing.http_url());
    EXPECT_EQ(page->call("grpc_step", addr_args("host:50051")).error(),
              "gRPC connect failed: invalid address `host:50051`: expected http://host:port");
    EXPECT_FALSE(state().target.connected->load());
    // An address is remembered only after its connection succeeded.
    EXPECT_FALSE(state().target.grpc_addr->lock()->has_value());

    service.answer("Start", Answer::failure(grpc::StatusCode::FAILED_PRECONDITION, "no program"));
    // 0A is field 1 marked as length-delimited, but the status is a varint. The service answers
    // normally and the failure arises in decoding, where it is reported as an INTERNAL status.
    service.answer("Stop", Answer::reply(bytes({0x0A, 0x01, 0x00})));
    service.answer("Step", Answer::failure(grpc::StatusCode::UNAVAILABLE, "busy"));
    json_io::Value start = addr_args(service.address());
    start.insert("cycleMs", 10);
    EXPECT_EQ(page->call("grpc_start", start).error(),
              "gRPC start failed: status FAILED_PRECONDITION: no program");
    EXPECT_EQ(page->call("grpc_stop", addr_args(service.address())).error(),
              "gRPC stop failed: status INTERNAL: failed to decode RuntimeState: status: wire type "
              "length-delimited, expected varint");
    EXPECT_EQ(page->call("grpc_step", addr_args(service.address())).error(),
              "gRPC step failed: status UNAVAILABLE: busy");
    // A failed call keeps the cached client.
    EXPECT_NE(*state().target.grpc_client->lock(), nullptr);
    // The three failed calls shared one connection: not even UNAVAILABLE makes the next call
    // reconnect.
    EXPECT_EQ(service.connection_count(), 1u);
}

TEST_F(GrpcTarget, ForcesGoToTheCachedClientAsTheValueKindSays) {
    deploy();
    using V = pb::VariableValue;
    struct Case {
        const char* value;
        V sent;
    };
    // The JSON value alone picks the kind sent; the variable's declared type plays no part.
    // Integers that fit in signed 64 bits keep their low 32 bits: 4294967297 is 2^32 + 1 and gives
    // 1, while 4294967295 gives -1. A fraction or an exponent makes a REAL, so 1e2 is 100.0, and
    // so does 2^63, one past the signed range. Null, arrays and objects are sent as DINT 0.
    const Case cases[] = {
        {"true", V::boolean(true)},
        {"false", V::boolean(false)},
        {"5", V::dint(5)},
        {"-1", V::dint(-1)},
        {"4294967297", V::dint(1)},
        {"4294967295", V::dint(-1)},
        {"2.5", V::real(2.5f)},
        {"1e2", V::real(100.0f)},
        {"9223372036854775808", V::real(9223372036854775808.0f)},
        {R"("on")", V::string("on")},
        {R"("")", V::string("")},
        {"null", V::dint(0)},
        {"[1]", V::dint(0)},
        {R"({"a":1})", V::dint(0)},
    };
    for (const Case& c : cases) {
        json_io::Value args = json_io::Value::object();
        args.insert("name", "x");
        args.insert("value", json(c.value));
        auto reply = page->call("force_variable", args);
        ASSERT_TRUE(reply.ok) << c.value << ": " << reply.error();
        EXPECT_TRUE(reply.value.is_null());
        EXPECT_EQ(service.received().back().method, "/plc_runtime.PlcRuntime/ForceVariable");
        // Comparing the encoded request checks the kind as well as the value, since a DINT and a
        // REAL of the same number encode differently.
        EXPECT_EQ(last_request(), bytes(pb::encode(pb::ForceRequest{"x", c.sent}))) << c.value;
    }
    auto reply = page->call("unforce_variable", json(R"({"name":"x"})"));
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(service.received().back().method, "/plc_runtime.PlcRuntime/UnforceVariable");
    EXPECT_EQ(last_request(), bytes(pb::encode(pb::UnforceRequest{"x"})));
    // All on the connection of the deploy.
    EXPECT_EQ(service.connection_count(), 1u);
}

TEST_F(GrpcTarget, AForceTheServiceRefusesOrThatFailsIsAnError) {
    deploy();
    const json_io::Value force = json(R"({"name":"x","value":1})");
    const json_io::Value unforce = json(R"({"name":"x"})");
    // success false with its message, unchanged.
    const pb::Bytes refused{0x12, 0x07, 'n', 'o', ' ', 's', 'u', 'c', 'h'};
    service.answer("ForceVariable", Answer::reply(bytes(refused)));
    service.answer("UnforceVariable", Answer::reply(bytes(refused)));
    // Unlike a refused deploy, a refused force fails the call, with the service's message as the
    // whole error text.
    EXPECT_EQ(page->call("force_variable", force).error(), "no such");
    EXPECT_EQ(page->call("unforce_variable", unforce).error(), "no such");
    // Still a refusal, since success is absent. No standard text is filled in here, so the error
    // is empty.
    service.answer("ForceVariable", Answer::reply(""));
    EXPECT_EQ(page->call("force_variable", force).error(), "");

    service.answer("ForceVariable", Answer::failure(grpc::StatusCode::NOT_FOUND, "x?"));
    service.answer("UnforceVariable", Answer::failure(grpc::StatusCode::UNAVAILABLE, "gone"));
    EXPECT_EQ(page->call("force_variable", force).error(),
              "gRPC force failed: status NOT_FOUND: x?");
    EXPECT_EQ(page->call("unforce_variable", unforce).error(),
              "gRPC unforce failed: status UNAVAILABLE: gone");
    // Nothing of the target changes.
    EXPECT_TRUE(state().target.connected->load());
    EXPECT_NE(*state().target.grpc_client->lock(), nullptr);
}

TEST_F(GrpcTarget, WithoutACachedClientForcesStayLocal) {
    // The state claims a connected gRPC target but holds no client. The missing client decides:
    // the command answers from the local runtime, which is not running, and sends nothing.
    state().target.connected->store(true);
    *state().target.kind->lock() = TargetKind::Grpc;
    EXPECT_EQ(page->call("force_variable", json(R"({"name":"x","value":1})")).error(),
              "Runtime not running");
    EXPECT_EQ(page->call("unforce_variable", json(R"({"name":"x"})")).error(),
              "Runtime not running");
    EXPECT_TRUE(service.received().empty());
}

TEST(FrontendIoMappingRecord, ReadsObjectsAndArraysWithAnOptionalProtocolAddress) {
    using tandrel_plc_lib::commands::target::FrontendIoMapping;
    // An array gives the fields in order and may stop before the protocol address. In an object
    // the unknown key `extra` is ignored.
    auto rows = json_io::read<std::vector<FrontendIoMapping>>(
        json(R"([["a","input","1","s7"],{"variable":"b","direction":"output","address":"2",
                 "driver_id":"enip","protocol_address":"T","extra":1}])"),
        json_io::Origin::Value);
    ASSERT_TRUE(rows.has_value()) << rows.error();
    EXPECT_EQ(*rows, (std::vector<FrontendIoMapping>{{"a", "input", "1", "s7", ""},
                                                     {"b", "output", "2", "enip", "T"}}));
    // A repeated key is refused instead of letting the last value win.
    auto twice = json_io::read<FrontendIoMapping>(
        json(R"({"variable":"a","variable":"b","direction":"","address":"","driver_id":""})"),
        json_io::Origin::Value);
    ASSERT_FALSE(twice.has_value());
    EXPECT_TRUE(twice.error().starts_with("duplicate field `variable`")) << twice.error();
}
