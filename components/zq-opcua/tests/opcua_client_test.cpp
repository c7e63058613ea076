// The client layer against a real OPC UA server.
#include "zq_opcua/opcua_client.hpp"

#include "opcua_test_server.hpp"
#include "temporary_tmpdir.hpp"

#include <gtest/gtest.h>
#include <test_support/loopback.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace zq_opcua::opcua_client {
namespace {

using testing::OpcUaTestServer;
using testing::TemporaryTmpdir;

const std::string none_uri = "http://opcfoundation.org/UA/SecurityPolicy#None";
// The part before the dash is also the last progress line; expect_connect_failure cuts the text
// there.
const std::string timeout_text =
    "Connection timeout after 10s — ensure server is reachable and the security policy/mode "
    "matches an endpoint it offers";

// Empty policy and mode stand for None and None, as the first progress line shows. The two
// nullopts are the user name and password.
OpcUaConfig anonymous(std::string url) {
    return {std::move(url), "", "", std::nullopt, std::nullopt};
}

// getline drops the line ends and gives no empty line after the last one, so "a\nb\n" becomes two
// entries.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string opc_url(std::uint16_t port) {
    return "opc.tcp://127.0.0.1:" + std::to_string(port) + "/";
}

// Each test gets a client of its own that is already connected. If connecting fails, the fatal
// failure in SetUp keeps the test body from running.
class OpcUaClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        url_ = OpcUaTestServer::instance().endpoint_url();
        auto connected = client_.connect(anonymous(url_));
        ASSERT_TRUE(connected) << connected.error();
    }

    // Gives each node a display name made from its id, so that a test can see whether names stay
    // with their values. A failed read is recorded as a test failure and returns an empty list.
    std::vector<OpcUaValue> read(const std::vector<std::string>& ids) {
        std::vector<OpcUaNode> nodes;
        for (const auto& id : ids) nodes.push_back({id, "name of " + id, ""});
        auto values = client_.read_tags(nodes);
        EXPECT_TRUE(values) << values.error();
        return values.value_or(std::vector<OpcUaValue>{});
    }

    std::string url_;
    OpcUaProtocolClient client_;
};

TEST(OpcUaClientConnect, WritesTheProgressLinesAndKeepsTheSettings) {
    auto url = OpcUaTestServer::instance().endpoint_url();
    OpcUaProtocolClient client;
    ::testing::internal::CaptureStderr();
    auto connected = client.connect(anonymous(url));
    // The capture ends before the first assertion, so a failing one cannot leave stderr redirected
    // for later tests.
    auto lines = lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_TRUE(connected) << connected.error();
    // The whole list is compared, so a missing, extra or reordered line fails as well as a changed
    // one.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "[OPCUA-CLIENT] Connecting to " + url + " (" + none_uri + " / None)",
                  "[OPCUA-CLIENT] Client created, resolving matching endpoint...",
                  "[OPCUA-CLIENT] Session built, spawning event loop...",
                  "[OPCUA-CLIENT] Event loop spawned, waiting for connection (10s timeout)...",
                  "[OPCUA-CLIENT] Connected successfully!",
              }));
    ASSERT_TRUE(client.config());
    EXPECT_EQ(client.config()->endpoint_url, url);
    EXPECT_TRUE(client.session());
}

// A node that cannot be read yields null in its own place and does not shift the others or fail
// the call: 14 ids give 14 values, with "garbage" and the unknown node among them.
TEST_F(OpcUaClientTest, ReadsEveryNodeInOrderWithOneResultPerNode) {
    auto values =
        read({"ns=2;s=Memory.7", "ns=2;s=Memory.8", "garbage", "ns=2;s=Memory.9",
              "ns=2;s=Memory.66", "ns=2;s=Memory.10", "ns=2;s=Memory.11", "ns=2;s=Memory.13",
              "ns=2;s=Memory.14", "ns=2;s=Memory.15", "ns=2;s=Memory.17", "ns=2;s=NoSuchNode",
              "ns=2;s=Input.2.3", "ns=2;s=Memory.16"});
    ASSERT_EQ(values.size(), 14u);
    // The number types matter. Signed and unsigned integers are kept apart, 5000000000 goes beyond
    // 32 bits, and a float arrives widened to double, so the expected value is 0.1f converted and
    // not 0.1.
    const json_io::Value expected[] = {
        1.5,
        std::int64_t{-42},
        nullptr,
        "hello",
        nullptr,
        std::int64_t{5000000000},
        std::uint64_t{4000000000u},
        true,
        static_cast<double>(0.1f),
        std::uint64_t{200},
        nullptr,
        nullptr,
        true,
        // 2024-01-01 in 100-ns ticks since 1601
        std::int64_t{133'485'408'000'000'000},
    };
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i].value, expected[i]) << values[i].node_id;
    EXPECT_EQ(values[2].node_id, "garbage");
    EXPECT_EQ(values[3].display_name, "name of ns=2;s=Memory.9");
    // The bound lies in late 2023 when read as milliseconds since 1970; a time given in seconds
    // would be far below it.
    EXPECT_GT(values[0].timestamp_ms, 1'700'000'000'000u);
    // The results of one call share a single time stamp.
    for (const auto& value : values) EXPECT_EQ(value.timestamp_ms, values[0].timestamp_ms);
}

TEST_F(OpcUaClientTest, NodesThatDoNotParseAreNotRequested) {
    // The first id lacks the "ns=" part and the second has a namespace that is no number.
    auto values = read({"i=85", "ns=x;s=a"});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(values[0].value.is_null());
    EXPECT_TRUE(values[1].value.is_null());
    // An empty request is a success with no values, since the helper would report an error as a
    // failure.
    EXPECT_TRUE(read({}).empty());
}

struct WriteCase {
    std::string node_id;
    std::string data_type;
    json_io::Value value;
    std::string failure;  // empty: the write succeeds
};

// Failures come from two places. A bad node id or a value that does not fit its type is found
// before sending; "Write rejected" passes on the server's answer.
TEST_F(OpcUaClientTest, WritesAndTheirFailureTexts) {
    // The order counts for the reads at the end: Output.4 is written twice, and Memory.8 is
    // written once before the attempts that must leave it unchanged.
    const WriteCase cases[] = {
        {"ns=2;s=Output.4", "Double", 7.25, ""},
        {"ns=2;s=Output.4", "", std::int64_t{-3}, ""},
        {"ns=2;s=Memory.8", "Int32", std::int64_t{123}, ""},
        {"ns=2;s=Output.5", "", 1.0, ""},  // answered Uncertain
        {"ns=2;s=Memory.8", "", 2.0, "Write rejected: BadTypeMismatch"},
        {"ns=2;s=NoSuchNode", "", 2.0, "Write rejected: BadNodeIdUnknown"},
        {"s=Memory.8", "", 2.0, "Invalid node ID: missing ns="},
        {"ns=2;i=x", "", 2.0, "Invalid node ID: invalid digit found in string"},
        {"ns=2;s=Memory.8", "Int32", 1.5, "Value conversion failed: expected integer"},
        {"ns=2;s=Output.4", "", true, "Value conversion failed: expected number"},
    };
    for (const auto& c : cases) {
        auto written = client_.write_tag({c.node_id, "", c.data_type}, {"", "", c.value, 0});
        if (c.failure.empty()) {
            EXPECT_TRUE(written) << c.node_id << ": " << written.error();
        } else {
            ASSERT_FALSE(written) << c.node_id;
            EXPECT_EQ(written.error(), c.failure);
        }
    }
    auto values = read({"ns=2;s=Output.4", "ns=2;s=Memory.8", "ns=2;s=Output.5"});
    // The integer -3 was given without a data type and comes back as -3.0, because an untyped
    // number is sent as a Double. The later boolean left no trace.
    EXPECT_EQ(values[0].value, json_io::Value(-3.0));
    // Still 123 after the refused 2.0, which went out as a Double and did not match the node's
    // type, and after 1.5, which failed its conversion to Int32.
    EXPECT_EQ(values[1].value, json_io::Value(std::int64_t{123}));
    EXPECT_EQ(values[2].value, json_io::Value(1.0));
}

// What reaches the server is the value alone: no status and no timestamps, which servers that
// do not grant timestamp writes refuse.
TEST(OpcUaClientWrite, SendsTheValueAloneInTheDataValue) {
    OpcUaProtocolClient client;
    auto connected = client.connect(anonymous(OpcUaTestServer::instance().tapping_endpoint_url()));
    ASSERT_TRUE(connected) << connected.error();
    struct Case {
        std::string node_id;
        std::string data_type;
        json_io::Value value;
        std::string bytes;  // of the data value: encoding mask, variant type, value
    };
    // The first byte is 01 throughout: the mask announces a value and nothing else, while a status
    // or time stamp would set more bits. For Int32, type 06 is followed by -2 as FE FF FF FF; a
    // string has its length, 2, before its letters.
    const Case cases[] = {
        {"ns=2;s=Output.4", "", 7.25, "01 0B 00 00 00 00 00 00 1D 40"},
        {"ns=2;s=Memory.8", "Int32", std::int64_t{-2}, "01 06 FE FF FF FF"},
        {"ns=2;s=Memory.13", "Boolean", true, "01 01 01"},
        {"ns=2;s=Memory.9", "String", "hi", "01 0C 02 00 00 00 68 69"},
    };
    for (const auto& c : cases) {
        auto written = client.write_tag({c.node_id, "", c.data_type}, {"", "", c.value, 0});
        EXPECT_TRUE(written) << c.node_id << ": " << written.error();
        // The node gives the bytes of the latest write as hex text, so it must be read after each
        // write and before the next.
        auto tapped = client.read_tags({{"ns=2;s=Tap.LastWrite", "", ""}});
        ASSERT_TRUE(tapped) << tapped.error();
        ASSERT_TRUE(tapped->front().value.is_string());
        EXPECT_EQ(tapped->front().value.as_string(), c.bytes) << c.node_id;
    }
}

// Reads and writes after a disconnect fail with a plain error, the settings remain for a later
// connect, and a second disconnect succeeds as well.
TEST_F(OpcUaClientTest, DisconnectReleasesTheSessionAndKeepsTheSettings) {
    EXPECT_TRUE(client_.disconnect());
    EXPECT_EQ(client_.read_tags({{"ns=2;s=Memory.7", "", ""}}).error(), "Not connected");
    EXPECT_EQ(client_.write_tag({"ns=2;s=Output.4", "", ""}, {"", "", 1.0, 0}).error(),
              "Not connected");
    ASSERT_TRUE(client_.config());
    EXPECT_EQ(client_.config()->endpoint_url, url_);
    EXPECT_TRUE(client_.disconnect());
}

TEST_F(OpcUaClientTest, AFailedConnectLeavesTheClientAsItWas) {
    // Nothing listens on the free port, so this connect fails while the fixture's connection is
    // still open.
    EXPECT_FALSE(client_.connect(anonymous(opc_url(test_support::free_port()))));
    EXPECT_EQ(client_.config()->endpoint_url, url_);
    // Reading through the same client shows that the earlier session is still in use and was not
    // closed for the failed attempt.
    EXPECT_EQ(read({"ns=2;s=Memory.12"})[0].value, json_io::Value(2.5));
}

TEST(OpcUaClientConnect, MatchesTheEndpointBySecurityNotByTheAdvertisedAddress) {
    // The proxy port is not the one the server advertises in its endpoints.
    OpcUaProtocolClient client;
    auto connected = client.connect(anonymous(OpcUaTestServer::instance().dropping_endpoint_url()));
    ASSERT_TRUE(connected) << connected.error();
    // A read proves more than connect does: the session works through the proxy too.
    auto values = client.read_tags({{"ns=2;s=Memory.12", "", ""}});
    ASSERT_TRUE(values) << values.error();
    EXPECT_EQ(values->at(0).value, json_io::Value(2.5));
}

TEST_F(OpcUaClientTest, ABlankUserNameLogsInAnonymously) {
    OpcUaProtocolClient client;
    // A name of blanks counts as no name, and the password next to it does not change that. A real
    // password login would be refused here until the server certificate is trusted.
    auto connected = client.connect({url_, "", "", " \t", "secret"});
    EXPECT_TRUE(connected) << connected.error();
}

struct ConnectFailure {
    OpcUaConfig config;
    std::string error;
};

// Runs connect and checks the error and the last progress line, which repeats it.
void expect_connect_failure(const OpcUaConfig& config, const std::string& error) {
    // Uses a new client, so after the failure there must be neither settings nor a session. This
    // differs from a client that was connected before, which keeps both.
    OpcUaProtocolClient client;
    ::testing::internal::CaptureStderr();
    auto connected = client.connect(config);
    auto lines = lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error(), error);
    ASSERT_FALSE(lines.empty());
    // Where the error has no dash, find gives npos and substr keeps the whole text. The timeout
    // error is cut to "Connection timeout after 10s".
    EXPECT_EQ(lines.back(), "[OPCUA-CLIENT] " + error.substr(0, error.find(" — ")));
    EXPECT_FALSE(client.config());
    EXPECT_FALSE(client.session());
}

TEST(OpcUaClientConnect, FailuresBeforeTheSessionNameTheirCause) {
    auto url = OpcUaTestServer::instance().endpoint_url();
    // The cases fail at successive points: the URL cannot be reached, the URL cannot be parsed, or
    // the server answers but offers no endpoint in mode Sign without a policy.
    const ConnectFailure cases[] = {
        {anonymous(opc_url(test_support::free_port())),
         "Failed to connect: Connection failed: Connection refused"},
        {anonymous("http://127.0.0.1/"),
         "Failed to connect: invalid endpoint URL 'http://127.0.0.1/': it must begin with "
         "opc.tcp://"},
        {{url, "", "Sign", {}, {}},
         "Failed to connect: the server offers no endpoint with security policy " + none_uri +
             " and mode Sign"},
    };
    for (const auto& c : cases) expect_connect_failure(c.config, c.error);
}

// Misspelt security settings are refused before anything is sent, rather than connecting with no
// security at all.
TEST(OpcUaClientConnect, AnUnknownPolicyOrModeIsRefused) {
    auto url = OpcUaTestServer::instance().endpoint_url();
    // The first case has both names misspelt and reports the policy, so the policy is checked
    // before the mode. The second has a valid policy and gets as far as the mode.
    const ConnectFailure cases[] = {
        {{url, "Basic256Sha265", "SignAndEncrpyt", {}, {}},
         "unknown security policy `Basic256Sha265` (known: None, Basic256, Basic128Rsa15, "
         "Basic256Sha256, Aes128_Sha256_RsaOaep, Aes256_Sha256_RsaPss)"},
        {{url, "Basic256Sha256", "SignAndEncrpyt", {}, {}},
         "unknown security mode `SignAndEncrpyt` (known: None, Sign, SignAndEncrypt)"},
    };
    for (const auto& c : cases) {
        OpcUaProtocolClient client;
        ::testing::internal::CaptureStderr();
        auto connected = client.connect(c.config);
        // Even the "Connecting to" line is missing, which shows that the settings are checked
        // before connect starts its work. This is why expect_connect_failure, which wants a last
        // progress line, is not used here.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(connected);
        EXPECT_EQ(connected.error(), c.error);
        EXPECT_FALSE(client.session());
    }
}

// Each test gets a new temporary folder and with it a new certificate store, so trust given in one
// test does not carry over to the next.
class PasswordLogin : public ::testing::Test {
  protected:
    void SetUp() override {
        url_ = OpcUaTestServer::instance().endpoint_url();  // started outside the temporary folder
        tmpdir_.emplace();
    }

    // Trusts the server as a user does: the first attempt keeps its certificate among the
    // rejected ones, and the user moves it into the trusted folder.
    void trust_server() {
        // A client of its own, so the one under test starts without any earlier attempt.
        OpcUaProtocolClient client;
        auto refused = client.connect({url_, "", "", "operator", "secret"});
        ASSERT_FALSE(refused);
        auto rejected = std::filesystem::directory_iterator(tmpdir_->store() / "rejected/certs");
        // A default-constructed iterator marks the end, so this makes sure there is a file before
        // its path is read. The store is new, so the first entry is the certificate just refused.
        ASSERT_NE(rejected, std::filesystem::directory_iterator());
        auto file = rejected->path();
        EXPECT_EQ(refused.error(),
                  "Failed to connect: the server certificate is not trusted, so no password is "
                  "sent to it; to trust it, move " +
                      file.string() + " into " + (tmpdir_->store() / "trusted/certs").string());
        // The file keeps its name, and only its folder changes, just as the error text tells the
        // user.
        std::filesystem::rename(file, tmpdir_->store() / "trusted/certs" / file.filename());
    }

    std::string url_;
    // Optional so that SetUp can create it after the server has started, and not together with the
    // fixture.
    std::optional<TemporaryTmpdir> tmpdir_;
};

TEST_F(PasswordLogin, LogsInWithAnEncryptedPasswordOnceTheServerIsTrusted) {
    // An ASSERT inside trust_server leaves only that function; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(trust_server());
    OpcUaProtocolClient client;
    // The settings are the same as in the attempt trust_server saw refused, so the moved
    // certificate alone makes the difference.
    auto connected = client.connect({url_, "", "", "operator", "secret"});
    ASSERT_TRUE(connected) << connected.error();
    auto values = client.read_tags({{"ns=2;s=Memory.12", "", ""}});
    ASSERT_TRUE(values) << values.error();
    EXPECT_EQ(values->at(0).value, json_io::Value(2.5));
}

TEST_F(PasswordLogin, AWrongPasswordLeavesTheSessionInactive) {
    ASSERT_NO_FATAL_FAILURE(trust_server());
    ::testing::internal::CaptureStderr();
    // Created after the capture began, which in turn follows trust_server, so the lines hold this
    // one attempt only.
    OpcUaProtocolClient client;
    auto connected = client.connect({url_, "", "", "operator", "wrong"});
    auto lines = lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_FALSE(connected);
    // The server refuses the password when the session is activated, so the text differs from the
    // "Failed to connect" of earlier steps.
    EXPECT_EQ(connected.error(),
              "Connection failed — session reported not connected: BadUserAccessDenied");
    // Guards the index below: size() is unsigned, and size() - 2 would wrap around for fewer than
    // two lines.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2],
              "[OPCUA-CLIENT] Session not established: BadUserAccessDenied");
    EXPECT_EQ(lines.back(), "[OPCUA-CLIENT] wait_for_connection returned false");
}

TEST(OpcUaClientConnect, ASilentServerFailsEndpointDiscoveryAfterTheStepTimeout) {
    // The socket lets the connection be made but sends no answer, so the failure is a read that
    // times out and not a refused connection.
    const test_support::LoopbackSocket silent;
    expect_connect_failure(anonymous(opc_url(silent.port())),
                           "Failed to connect: Timeout: read timed out");
}

TEST(OpcUaClientConnect, ASessionThatIsNeverActivatedTimesOut) {
    auto url = OpcUaTestServer::instance().stalling_endpoint_url();
    // Endpoint discovery succeeds here, and the wait for the session runs out instead. The test
    // therefore takes the ten seconds named in the text.
    expect_connect_failure(anonymous(url), timeout_text);
}

TEST(OpcUaClientConnect, RefusesACertificateStoreThatIsASymbolicLink) {
    // Fetched before the temporary folder is in place, as in PasswordLogin, so that the server
    // starts outside it.
    auto url = OpcUaTestServer::instance().endpoint_url();
    TemporaryTmpdir tmpdir;
    // The link gets a real folder as its target, so it is refused for being a link and not for
    // leading nowhere.
    std::filesystem::create_directory(tmpdir.folder() / "elsewhere");
    std::filesystem::create_directory_symlink(tmpdir.folder() / "elsewhere", tmpdir.store());
    // An anonymous login without security fails as well, so the store is opened for every kind of
    // connection tested here and not just for passwords.
    expect_connect_failure(anonymous(url), "Failed to create client: [\"certificate store " +
                                               tmpdir.store().string() +
                                               ": not a folder (a symbolic link or a file)\"]");
}

}  // namespace
}  // namespace zq_opcua::opcua_client
