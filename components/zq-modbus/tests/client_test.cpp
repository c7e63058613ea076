/*
 * Drives ModbusClient over real TCP connections and checks both the values it returns and the
 * requests it sends. The AgainstServer tests talk to a ModbusTestServer process and compare its
 * request log, which shows the function code, start and count chosen for each request. The others
 * use loopback sockets that refuse or stay silent, or a LoopbackPeer whose lambda reads requests
 * and answers with chosen bytes. A failed read shows up as NaN in the tag's place, while a failed
 * write returns an error whose text is compared. take_log hands out a line once, so a log check
 * covers the requests since the previous check.
 */
#include "zq_modbus/client.hpp"

#include "modbus_test_server.hpp"
#include "zq_modbus/frame.hpp"

#include <gtest/gtest.h>
#include <test_support/loopback.hpp>
#include <test_support/loopback_peer.hpp>

#include <arpa/inet.h>
#include <cmath>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace zq_modbus;
using test_peers::ModbusTestServer;
using test_support::LoopbackPeer;
using test_support::LoopbackSocket;
using test_support::PeerConnection;
using Lines = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// Scale 1.0 leaves the decoded number as it was read. The empty name appears as '' in timeout
// texts.
ModbusTag holding(std::uint16_t address, ModbusDataType type = ModbusDataType::UInt16) {
    return {"", "holding", 1.0, address, type};
}
ModbusTag of_type(const char* register_type, std::uint16_t address,
                  ModbusDataType type = ModbusDataType::UInt16) {
    return {"", register_type, 1.0, address, type};
}

// Throws instead of returning the error, so it also works in a fixture's member initializer, where
// ASSERT macros cannot be used. The default unit 1 is the one the test server answers and the one
// register_reply puts in its frames.
ModbusClient connect_to(std::uint16_t port, std::chrono::milliseconds timeout = 5s,
                        WordOrder order = WordOrder::ABCD, std::uint8_t unit = 1) {
    ModbusConfig config{"127.0.0.1", port, unit, order, 5s, timeout};
    auto client = ModbusClient::connect(config);
    if (!client) throw std::runtime_error(client.error().to_string());
    // Dereferencing the named result gives an lvalue, so the move is needed to hand the connection
    // over rather than ask for a copy.
    return std::move(*client);
}

// std::get throws std::bad_variant_access when a value holds another alternative, so this also
// checks that read delivers doubles whatever the tag's data type.
std::vector<double> numbers(const std::vector<ModbusValue>& values) {
    std::vector<double> out;
    for (const auto& value : values) out.push_back(std::get<double>(value));
    return out;
}

// NaN compares unequal to itself, so these results cannot be checked with EXPECT_EQ on a vector.
// An empty list gives true: the helper says nothing about how many values came back.
bool all_nan(const std::vector<ModbusValue>& values) {
    for (const auto& value : values) {
        if (!std::isnan(std::get<double>(value))) return false;
    }
    return true;
}

// GoogleTest builds a new fixture for each test, so a test starts with its own server process, an
// empty log and the register map's initial values.
class AgainstServer : public ::testing::Test {
  protected:
    // The server must be declared before the client: the client's initializer needs its port, and
    // destruction in reverse order closes the client first.
    ModbusTestServer server;
    ModbusClient client = connect_to(server.port());
};

// The map holds address + 1000 in these registers, so a wrong offset inside the shared reply would
// show as a wrong number.
TEST_F(AgainstServer, AdjacentTagsAreReadInOneRequest) {
    std::vector<ModbusTag> tags{holding(10), holding(11), holding(12)};
    EXPECT_EQ(numbers(client.read(tags)), (std::vector<double>{1010, 1011, 1012}));
    EXPECT_EQ(server.take_log(), (Lines{"check 3 10 3"}));
}

// Address 11 lies between the first two tags and is not fetched to join them. The step back to 5
// shows that tags are requested in the order given.
TEST_F(AgainstServer, GapsAndBackwardStepsStartNewRequests) {
    std::vector<ModbusTag> tags{holding(10), holding(12), holding(5)};
    EXPECT_EQ(numbers(client.read(tags)), (std::vector<double>{1010, 1012, 1005}));
    EXPECT_EQ(server.take_log(), (Lines{"check 3 10 1", "check 3 12 1", "check 3 5 1"}));
}

// A change of register type ends a batch even where the addresses would allow joining. The Int32
// at 30 covers registers 30 and 31, so the tag at 32 is adjacent and the last request asks for
// three words: 0x0001 0x0000 gives 65536, and the third is 65535.
TEST_F(AgainstServer, EveryRegisterTypeHasItsFunction) {
    std::vector<ModbusTag> tags{of_type("coil", 0),
                                of_type("coil", 1),
                                of_type("coil", 2),
                                of_type("coil", 3),
                                of_type("discrete", 1),
                                of_type("input", 5),
                                of_type("holding", 30, ModbusDataType::Int32),
                                of_type("holding", 32)};
    EXPECT_EQ(numbers(client.read(tags)), (std::vector<double>{1, 0, 0, 1, 1, 5005, 65536, 65535}));
    EXPECT_EQ(server.take_log(),
              (Lines{"check 1 0 4", "check 2 1 1", "check 4 5 1", "check 3 30 3"}));
}

// The scale multiplies the decoded number: 1010 * 0.5 = 505. Word order belongs to the
// connection's configuration, not to the tag, hence the second client for the same server.
TEST_F(AgainstServer, ScaleAndWordOrderApplyToDecodedValues) {
    ModbusTag scaled = holding(10);
    scaled.scale = 0.5;
    EXPECT_EQ(numbers(client.read(std::vector{scaled})), (std::vector<double>{505}));

    ModbusClient swapped = connect_to(server.port(), 5s, WordOrder::CDAB);
    EXPECT_EQ(numbers(swapped.read(std::vector{holding(30, ModbusDataType::Int32)})),
              (std::vector<double>{1}));  // registers 0x0001 0x0000, low word first
}

// Registers 1099 and 1100 travel in one request, so one exception reply costs both tags their
// value. The input tag is in a batch of its own and still reads 5000.
TEST_F(AgainstServer, AnExceptionMakesItsBatchNaNAndTheWalkGoesOn) {
    std::vector<ModbusTag> tags{holding(1099), holding(1100), of_type("input", 0)};
    auto values = client.read(tags);
    EXPECT_TRUE(std::isnan(std::get<double>(values[0])));
    EXPECT_TRUE(std::isnan(std::get<double>(values[1])));
    EXPECT_EQ(std::get<double>(values[2]), 5000);
    EXPECT_EQ(server.take_log(), (Lines{"check 3 1099 2", "check 4 0 1"}));
}

// The tag's data type decides the function, not the type of the value passed: one-word tags use
// function 6, wider ones function 16. The value is converted to the tag's type first.
TEST_F(AgainstServer, WritesChooseSingleOrMultipleRegisters) {
    ASSERT_TRUE(client.write(holding(100, ModbusDataType::Int32), std::int32_t{-5}));
    ASSERT_TRUE(client.write(holding(102), 3.7f));
    ASSERT_TRUE(client.write(holding(103), std::int16_t{-5}));
    ASSERT_TRUE(client.write(holding(104, ModbusDataType::Float64), 1.5));
    // -5 as Int32 is 0xFFFF 0xFFFB, or 65535 65531. For the UInt16 tags 3.7 is cut to 3 and -5 is
    // clamped to 0. 1.5 as a double starts with 0x3FF8, which is 16376, followed by three zero
    // words.
    EXPECT_EQ(server.take_log(),
              (Lines{"check 16 100 2", "set 16 100 65535 65531", "check 6 102 1", "set 6 102 3",
                     "check 6 103 1", "set 6 103 0", "check 16 104 4", "set 16 104 16376 0 0 0"}));
    EXPECT_EQ(numbers(client.read(std::vector{holding(100, ModbusDataType::Int32)})),
              (std::vector<double>{-5}));
}

// Modbus has no function for writing input registers or discrete inputs. The client does not
// reject such tags: function 6 stores the value in the holding register of the same address.
TEST_F(AgainstServer, InputAndDiscreteTagsAreWrittenAsHoldingRegisters) {
    ASSERT_TRUE(client.write(of_type("input", 7), std::uint16_t{9}));
    ASSERT_TRUE(client.write(of_type("discrete", 8), std::uint16_t{1}));
    EXPECT_EQ(server.take_log(), (Lines{"check 6 7 1", "set 6 7 9", "check 6 8 1", "set 6 8 1"}));
}

// A value other than zero switches the coil on, so 7 is stored as 1, and so is NaN because it
// compares unequal to 0.
TEST_F(AgainstServer, CoilsAreWrittenSinglyWithAMultipleWriteFallback) {
    ASSERT_TRUE(client.write(of_type("coil", 5), std::uint16_t{7}));
    ASSERT_TRUE(client.write(of_type("coil", 6), std::numeric_limits<double>::quiet_NaN()));
    ASSERT_TRUE(client.write(of_type("coil", 41), 1.0));  // refuses write single coil
    ASSERT_TRUE(client.write(of_type("coil", 42), 0.0));
    // Coils 41 and 42 log a check for function 5 but no set, since that write was refused. The
    // client then repeats the write with function 15 and a count of 1, and this one is stored.
    EXPECT_EQ(server.take_log(), (Lines{"check 5 5 1", "set 5 5 1", "check 5 6 1", "set 5 6 1",
                                        "check 5 41 1", "check 15 41 1", "set 15 41 1",
                                        "check 5 42 1", "check 15 42 1", "set 15 42 0"}));
    EXPECT_EQ(numbers(client.read(std::vector{of_type("coil", 41), of_type("coil", 42)})),
              (std::vector<double>{1, 0}));
}

TEST_F(AgainstServer, RejectedWritesNameTheException) {
    auto past_map = client.write(holding(2000), std::uint16_t{1});
    ASSERT_FALSE(past_map);
    EXPECT_EQ(past_map.error().to_string(),
              "Write failed: Device rejected write (IllegalDataAddress) — device may not support "
              "writes");
    // A coil past the map fails both ways; the fallback's outcome is the one reported.
    auto coil = client.write(of_type("coil", 100), 1.0);
    ASSERT_FALSE(coil);
    EXPECT_EQ(coil.error(), past_map.error());
    // The register write has no second attempt in the log, unlike the coil write, which tries
    // function 5 and then 15. Taking the log here also confirms that nothing was stored.
    EXPECT_EQ(server.take_log(), (Lines{"check 6 2000 1", "check 5 100 1", "check 15 100 1"}));

    // The server answers a write to register 90 with the written value as its exception code, so
    // the value picks the name expected in the error.
    const std::pair<std::uint16_t, const char*> codes[] = {
        {1, "IllegalFunction"},      {4, "ServerDeviceFailure"}, {7, "Custom(7)"},
        {11, "GatewayTargetDevice"}, {12, "Custom(12)"},         {200, "Custom(200)"}};
    for (auto [code, name] : codes) {
        auto rejected = client.write(holding(90), code);
        ASSERT_FALSE(rejected) << code;
        EXPECT_EQ(rejected.error().to_string(),
                  fmt::format("Write failed: Device rejected write ({}) — device may not support "
                              "writes",
                              name));
    }
}

// The short timeout keeps the test quick, because the read has to wait it out before it gives NaN.
TEST_F(AgainstServer, RequestsCarryTheUnitId) {
    ModbusClient other_unit = connect_to(server.port(), 200ms, WordOrder::ABCD, 2);
    EXPECT_TRUE(all_nan(other_unit.read(std::vector{holding(10)})));  // the server stays silent
    EXPECT_TRUE(server.take_log().empty());
}

// A second disconnect succeeds too. Afterwards a read still returns NaN values instead of failing
// as a whole, a write reports the lost connection, and the empty log shows that no request reached
// the register map.
TEST_F(AgainstServer, DisconnectIsQuietAndFinal) {
    EXPECT_TRUE(client.disconnect());
    EXPECT_TRUE(client.disconnect());
    EXPECT_TRUE(all_nan(client.read(std::vector{holding(10), holding(11)})));
    auto write = client.write(holding(10), std::uint16_t{1});
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().to_string(), "Write failed: Not connected");
    EXPECT_TRUE(server.take_log().empty());
}

TEST(ModbusConnect, HostNamesAreNotResolved) {
    auto client = ModbusClient::connect({.host = "localhost", .port = 502});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().to_string(),
              "Invalid config: Invalid address 'localhost:502': invalid socket address syntax");
    // Host and port are joined with a colon before parsing, so a bare IPv6 address becomes
    // '::1:502' and is refused. The bracketed form is needed, as the test with "[::1]" shows.
    auto bare_ipv6 = ModbusClient::connect({.host = "::1", .port = 502});
    EXPECT_EQ(bare_ipv6.error().to_string(),
              "Invalid config: Invalid address '::1:502': invalid socket address syntax");
}

TEST(ModbusConnect, RefusedConnectionCarriesTheSystemText) {
    LoopbackSocket refusing(LoopbackSocket::Mode::refusing);
    auto client = ModbusClient::connect({.host = "127.0.0.1", .port = refusing.port()});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().to_string(), "Connection failed: Connection refused");
}

// Listening is enough here: the kernel completes the handshake from the backlog, so connect
// succeeds without an accept call.
TEST(ModbusConnect, IPv6LiteralsInBracketsConnect) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t size = sizeof address;
    // The port in the zeroed address is 0, which lets the kernel pick a free one. getsockname then
    // writes it back into the same struct, in network byte order.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    auto client = ModbusClient::connect({.host = "[::1]", .port = ntohs(address.sin6_port)});
    ::close(fd);
    EXPECT_TRUE(client) << client.error().to_string();
}

// The peer accepts the connection but sends nothing, so each request runs into the 100 ms limit.
// The two tags have different register types and therefore need two requests, and both end as NaN.
TEST(ModbusSilentPeer, ReadsTimeOutToNaNAndWritesToATimeoutError) {
    LoopbackSocket silent;
    ModbusClient client = connect_to(silent.port(), 100ms);
    EXPECT_TRUE(all_nan(client.read(std::vector{holding(1), of_type("input", 1)})));

    ModbusTag named = holding(3);
    named.name = "flow";
    auto write = client.write(named, std::uint16_t{1});
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().to_string(), "Timeout: Write timeout for tag 'flow'");
    auto coil = client.write(of_type("coil", 3), 1.0);
    ASSERT_FALSE(coil);
    EXPECT_EQ(coil.error().to_string(), "Timeout: Write timeout for tag ''");
}

// A Modbus request as a scripted peer receives it.
struct Request {
    std::uint16_t transaction_id = 0;
    Bytes pdu;
};

// The next request, or nothing when the client went away.
std::optional<Request> receive(PeerConnection& connection) {
    const Bytes header = connection.read(7);
    if (header.size() != 7) return {};
    const std::size_t length = (header[4] << 8 | header[5]) - 1u;
    Request request{static_cast<std::uint16_t>(header[0] << 8 | header[1]),
                    connection.read(length)};
    if (request.pdu.size() != length) return {};
    return request;
}

// Builds a function 3 reply with one register, whatever the request was; ModbusMalformedReply
// relies on that. A value of 222 gives the PDU 03 02 00 DE, and with the seven header bytes the
// frame is 11 bytes long.
Bytes register_reply(std::uint16_t transaction_id, std::uint16_t value) {
    const Bytes pdu{0x03, 2, static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value)};
    return frame::encode_adu(transaction_id, 1, pdu);
}

// The client has to keep the four bytes that came before its timeout. If it dropped them, the
// remaining seven would be read as the start of a new frame. Once the late frame is complete, its
// old transaction number must rule it out, so that the second read gives 222 and not 111.
TEST(ModbusLateReply, IsNeverTakenForTheNextRequestsAnswer) {
    LoopbackPeer peer([](PeerConnection& connection) {
        auto first = receive(connection);
        if (!first) return;
        Bytes late = register_reply(first->transaction_id, 111);
        // Half of the first reply before the client gives up, the rest after its next request.
        connection.send(Bytes(late.begin(), late.begin() + 4));
        auto second = receive(connection);
        if (!second) return;
        connection.send(Bytes(late.begin() + 4, late.end()));
        connection.send(register_reply(second->transaction_id, 222));
    });
    ModbusClient client = connect_to(peer.port(), 1s);
    EXPECT_TRUE(all_nan(client.read(std::vector{holding(1)})));
    EXPECT_EQ(numbers(client.read(std::vector{holding(2)})), (std::vector<double>{222}));
}

// The transaction number matches, so the reply is taken as the answer to this write, and the
// mismatch is found in the function code. The client reports it at once instead of waiting for the
// timeout.
TEST(ModbusMalformedReply, FailsTheWriteWithTheFramingText) {
    LoopbackPeer peer([](PeerConnection& connection) {
        auto request = receive(connection);
        if (!request) return;
        connection.send(register_reply(request->transaction_id, 5));  // answers with function 3
    });
    ModbusClient client = connect_to(peer.port(), 5s);
    auto write = client.write(holding(1), std::uint16_t{5});
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().to_string(),
              "Write failed: invalid reply: function code 3 to a request of 6");
}

// Both tags share a request for three words, one for the first tag and two for the Int32. The
// single word returned is enough for the first, so a short reply does not spoil the whole batch.
TEST(ModbusShortReply, ReadsNaNForTagsBeyondTheWordsReturned) {
    LoopbackPeer peer([](PeerConnection& connection) {
        auto request = receive(connection);
        if (!request) return;
        connection.send(register_reply(request->transaction_id, 7));  // one word of three asked
    });
    ModbusClient client = connect_to(peer.port(), 5s);
    auto values = numbers(client.read(std::vector{holding(0), holding(1, ModbusDataType::Int32)}));
    EXPECT_EQ(values[0], 7);
    EXPECT_TRUE(std::isnan(values[1]));
}

}  // namespace
