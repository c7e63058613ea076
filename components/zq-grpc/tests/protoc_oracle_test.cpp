// protoc as an independent encoder: requests we write must match its bytes for the same message
// in text form, and replies it writes must read back as the same records.

#include <gtest/gtest.h>
#include <test_support/hex.hpp>
#include <test_support/temp_dir.hpp>
#include <zq_grpc/pb.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace pb = zq_grpc::pb;
using test_support::to_hex;

namespace {

// GoogleTest builds a new fixture object for each test, so dir_ is fresh per test. Within one test
// every protoc_encode() call reuses the same two file names, so the calls must run one after
// another.
class ProtocOracle : public ::testing::Test {
  protected:
    // protoc --encode of `text` as the message `type` of plc_runtime.
    pb::Bytes protoc_encode(const std::string& type, const std::string& text) {
        const auto in = dir_.path() / "message.txt";
        const auto out = dir_.path() / "message.bin";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before protoc opens it.
        std::ofstream(in) << text;
        // The single quotes keep a path with spaces as one shell word. `type` stands unquoted and
        // must be a bare message name such as "Empty".
        const std::string command = std::string("'") + ZQ_GRPC_PROTOC + "' --proto_path='" +
                                    ZQ_GRPC_PROTO_DIR + "' --encode=plc_runtime." + type +
                                    " plc_runtime.proto < '" + in.string() + "' > '" +
                                    out.string() + "'";
        // An ASSERT would not compile in a function that returns a value, so a failed run is
        // recorded and the function goes on. The shell empties message.bin before protoc starts,
        // so bytes of an earlier call are not mistaken for this one's.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream bytes(out, std::ios::binary);
        // Stream buffer iterators skip no whitespace, so bytes such as 0A or 20 survive; `{}` is
        // the end-of-stream iterator.
        return pb::Bytes(std::istreambuf_iterator<char>(bytes), {});
    }

    test_support::TempDir dir_{"zq-grpc-protoc"};
};

}  // namespace

TEST_F(ProtocOracle, RequestsMatchProtocByteForByte) {
    using V = pb::VariableValue;
    struct Case {
        std::string type;
        std::string text;
        pb::Bytes ours;
    };
    // The text spells out a value even when it is false, 0 or "", but leaves an empty name out, so
    // the encoder must write a chosen value that equals its default and still omit an empty plain
    // field. The raw strings hand their backslashes to protoc, which reads "\001\002\377" as the
    // bytes 01 02 FF.
    const Case cases[] = {
        {"ForceRequest", R"(name: "x" value { dint_value: 5 })",
         pb::encode(pb::ForceRequest{"x", V::dint(5)})},
        {"ForceRequest", R"(name: "motor" value { dint_value: -1 })",
         pb::encode(pb::ForceRequest{"motor", V::dint(-1)})},
        {"ForceRequest", R"(name: "b" value { bool_value: false })",
         pb::encode(pb::ForceRequest{"b", V::boolean(false)})},
        {"ForceRequest", R"(name: "r" value { real_value: 2.5 })",
         pb::encode(pb::ForceRequest{"r", V::real(2.5f)})},
        {"ForceRequest", R"(name: "s" value { string_value: "" })",
         pb::encode(pb::ForceRequest{"s", V::string("")})},
        {"ForceRequest", R"(name: "s" value { string_value: "Grüße" })",
         pb::encode(pb::ForceRequest{"s", V::string("Grüße")})},
        {"ForceRequest", R"(value { dint_value: 0 })",
         pb::encode(pb::ForceRequest{"", V::dint(0)})},
        {"UnforceRequest", R"(name: "x")", pb::encode(pb::UnforceRequest{"x"})},
        {"UnforceRequest", "", pb::encode(pb::UnforceRequest{""})},
        {"StartConfig", R"(config_json: "{\"scan_cycle_ms\":10}")",
         pb::encode(pb::StartConfig{R"({"scan_cycle_ms":10})"})},
        {"Empty", "", pb::encode(pb::Empty{})},
        {"DeployRequest", R"(bytecode: "\001\002\377" io_config_json: "{\"io_mappings\":[]}")",
         pb::encode(pb::DeployRequest{{1, 2, 0xFF}, R"({"io_mappings":[]})"})},
    };
    for (const Case& c : cases) {
        // Comparing hex text makes a mismatch readable byte by byte; the case's type and text tell
        // which row failed.
        EXPECT_EQ(to_hex(c.ours), to_hex(protoc_encode(c.type, c.text))) << c.type << " " << c.text;
    }
}

TEST_F(ProtocOracle, RepliesProtocWritesReadBack) {
    // The extremes are deliberate: -3 must keep its sign, and 18446744073709551615 is UINT64_MAX,
    // which needs all 64 bits. The doubles can be compared exactly, because 1e-3 rounds to the
    // same nearest double in protoc and in the expected value.
    auto state = pb::decode_runtime_state(protoc_encode(
        "RuntimeState", R"(status: -3 cycle_count: 18446744073709551615 last_cycle_ms: 0.25
                           avg_cycle_ms: 1e-3 max_cycle_ms: 12.5 error_message: "Watchdog")"));
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(*state, (pb::RuntimeState{-3, UINT64_MAX, 0.25, 1e-3, 12.5, "Watchdog"}));

    auto deploy = pb::decode_deploy_response(protoc_encode(
        "DeployResponse", R"(success: true error_message: "" new_state { status: 1 })"));
    ASSERT_TRUE(deploy.has_value()) << deploy.error();
    // The nested state carries only its status, so its other fields must read back as zeros and an
    // empty string.
    EXPECT_EQ(*deploy, (pb::DeployResponse{true, "", pb::RuntimeState{1, 0, 0, 0, 0, ""}}));

    auto force = pb::decode_force_response(
        protoc_encode("ForceResponse", R"(success: true current { name: "w" type_name: "WORD"
                            current { word_value: 4660 } quality: "forced" timestamp_us: 42 })"));
    ASSERT_TRUE(force.has_value()) << force.error();
    using V = pb::VariableValue;
    // The alternative is picked by its index, so the comparison also checks which kind of value
    // was decoded, not just the number 4660 (0x1234). The text gives no error message, which reads
    // back as "".
    EXPECT_EQ(*force, (pb::ForceResponse{
                          true, "",
                          pb::VariableUpdate{"w", "WORD",
                                             V{V::Value(std::in_place_index<V::word_value>, 4660u)},
                                             "forced", 42}}));
}
