/*
 * Drives the client against a scripted peer on a loopback socket, so whole sessions run through
 * real TCP, timeouts and resets included. Each script plays the PLC's side step by step while the
 * test body makes the client calls. Most checks compare the complete error text, which pins down
 * both the failing phase and the way prefixes stack up. Data that a script captures is read after
 * joining the peer.
 */
#include "fake_plc.hpp"
#include "tags.hpp"

#include <gtest/gtest.h>
#include <tandrel_log/log.hpp>
#include <zq_s7/client.hpp>

#include <string>

namespace {

using namespace s7_testing;
using test_support::LoopbackPeer;
using zq_s7::client::S7Client;
using zq_s7::types::S7Area;
using zq_s7::types::S7Config;
using zq_s7::types::S7DataType;
using zq_s7::types::S7Tag;
using zq_s7::types::S7Value;

S7Config config_for(const LoopbackPeer& peer, std::uint8_t rack = 0, std::uint8_t slot = 1) {
    return S7Config{.host = "127.0.0.1", .port = peer.port(), .rack = rack, .slot = slot};
}

// A Word at marker byte 5, which goes out as bit address 40, or 0x28.
const S7Tag marker_word = s7_testing::tag(S7Area::Markers, S7DataType::Word, 5);

// The peer is declared first and so outlives the client. A successful connect returns "connected",
// which matches none of the expected messages.
std::string connect_error(LoopbackPeer::Script script) {
    LoopbackPeer peer(std::move(script));
    S7Client client;
    auto connected = client.connect(config_for(peer));
    return connected ? "connected" : connected.error().to_string();
}

// Covers the plain path: the handshake bytes, one read, one write and the reference numbers they
// carry.
TEST(S7Client, ConnectsReadsAndWritesWithRisingPduReferences) {
    Bytes request, read_job_seen, write_job_seen;
    LoopbackPeer peer([&](test_support::PeerConnection& plc) {
        request = accept_session(plc, 240);
        read_job_seen = read_job(plc);
        // Length 00 10 under code 04 counts bits, so 16 bits carry the two bytes 12 34.
        send_pdu(plc, ack_data(pdu_ref_of(read_job_seen), hex("04 01"), hex("FF 04 00 10 12 34")));
        write_job_seen = read_job(plc);
        send_pdu(plc, ack_data(pdu_ref_of(write_job_seen), hex("05 01"), hex("FF")));
        plc.wait_closed();
    });
    // Must exist before the connect, whose log record it is meant to catch.
    tandrel_log::CapturingSink log;
    S7Client client;
    ASSERT_TRUE(client.connect(config_for(peer, 0, 2)));
    EXPECT_EQ(client.pdu_size(), 240);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].level, tandrel_log::Level::Info);
    EXPECT_EQ(log.records()[0].message, "Connected to S7 PLC rack=0, slot=2, PDU size=240");
    EXPECT_EQ(client.read(std::span(&marker_word, 1)),
              (std::vector<S7Value>{std::uint16_t{0x1234}}));
    EXPECT_TRUE(client.write(marker_word, std::uint16_t{7}));
    client.disconnect();
    // The script fills the captured buffers while the client runs, so they may be compared only
    // once it has ended.
    peer.join();
    // The 01 02 near the end is the address part made from rack 0 and slot 2.
    EXPECT_EQ(request, hex("03 00 00 16 11 E0 00 00 00 01 00 C1 02 01 00 C2 02 01 02 C0 01 0A"));
    // Reference 1 went to Setup Communication, so the first job after it carries 2.
    EXPECT_EQ(pdu_ref_of(read_job_seen), 2);
    EXPECT_EQ(pdu_ref_of(write_job_seen), 3);
    // Skips the 10-byte job header, the function code and the item count, leaving the single
    // request item.
    EXPECT_EQ(Bytes(read_job_seen.begin() + 12, read_job_seen.end()),
              hex("12 0A 10 04 00 01 00 00 83 00 00 28"));
}

// The cases follow the order of the handshake: first faults in the connection confirm, then faults
// in Setup Communication.
TEST(S7Client, ConnectRefusals) {
    struct Case {
        std::string name;
        LoopbackPeer::Script script;
        std::string message;
    };
    const std::vector<Case> cases{
        {"disconnect request instead of confirm",
         [](auto& plc) {
             // Taking the request off the socket first matters for the cases that end in a close:
             // closing with unread input can reach the client as a reset and change the message.
             read_frame(plc);
             // A well-formed frame whose second COTP byte is 80 instead of D0. Its payload has 7
             // bytes, and the message shows the first 6.
             plc.send(hex("03 00 00 0B 06 80 00 01 00 02 00"));
         },
         "Connection failed: Expected COTP CC, got: [06, 80, 00, 01, 00, 02]"},
        {"confirm too short",
         [](auto& plc) {
             read_frame(plc);
             // The confirm code is right here, but 4 payload bytes are fewer than the 6 required.
             plc.send(hex("03 00 00 08 03 D0 00 01"));
         },
         "Connection failed: Expected COTP CC, got: [03, D0, 00, 01]"},
        {"wrong TPKT version",
         [](auto& plc) {
             read_frame(plc);
             plc.send(hex("04 00 00 16"));
         },
         "Connection failed: Invalid TPKT version: 4"},
        {"TPKT length below its header",
         [](auto& plc) {
             read_frame(plc);
             // Length 3 is smaller than the 4-byte header it should include.
             plc.send(hex("03 00 00 03"));
         },
         "Connection failed: Invalid TPKT packet length: 3"},
        {"closed before confirming", [](auto& plc) { read_frame(plc); },
         "Connection failed: TPKT header read: connection closed by peer"},
        {"confirm cut short",
         [](auto& plc) {
             read_frame(plc);
             // The header announces 22 bytes, so 18 should follow, but 3 arrive before the close.
             plc.send(hex("03 00 00 16 11 D0 00"));
         },
         "Connection failed: COTP payload read: connection closed by peer"},
        {"Setup Communication refused",
         [](auto& plc) {
             read_frame(plc);
             plc.send(connection_confirm());
             read_job(plc);
             // The error word 81 04 stands at offset 10. The rest is a complete reply offering
             // 240, so the error alone causes the refusal.
             send_pdu(plc, hex("32 03 00 00 00 01 00 00 00 00 81 04 F0 00 00 01 00 01 00 F0"));
         },
         "Connection failed: S7 Setup Comm error: 0x8104"},
        {"Setup Communication reply too short",
         [](auto& plc) {
             read_frame(plc);
             plc.send(connection_confirm());
             read_job(plc);
             // Twelve bytes hold a whole header with no error, yet stay below the 17 that the
             // setup reply needs.
             send_pdu(plc, hex("32 03 00 00 00 01 00 08 00 00 00 00"));
         },
         "Connection failed: Setup Comm response too short: 12 bytes"},
        {"closed before Setup Communication reply",
         [](auto& plc) {
             read_frame(plc);
             plc.send(connection_confirm());
             read_job(plc);
         },
         "Connection failed: S7 Setup Comm recv: Read failed: S7 TPKT header: connection closed "
         "by peer"},
        {"reset before Setup Communication reply",
         [](auto& plc) {
             read_frame(plc);
             plc.send(connection_confirm());
             read_job(plc);
             // A reset gives another system error text than the orderly close in the case before.
             plc.reset();
         },
         "Connection failed: S7 Setup Comm recv: Read failed: S7 TPKT header: Connection reset "
         "by peer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(connect_error(c.script), c.message) << c.name;
    }
}

TEST(S7Client, ConnectToClosedPortOrUnknownHost) {
    // Nothing is expected to listen on this port, so the connect is refused at once.
    const std::uint16_t port = test_support::free_port();
    S7Client client;
    EXPECT_EQ(client.connect(S7Config{.host = "127.0.0.1", .port = port, .rack = 0, .slot = 1})
                  .error()
                  .to_string(),
              "Connection failed: 127.0.0.1:" + std::to_string(port) + ": Connection refused");
    // The .invalid domain is reserved and never resolves. The resolver's own wording varies
    // between systems, so only the prefix is compared.
    auto unknown = client.connect(S7Config{.host = "no-such-host.invalid", .port = 102});
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(
        unknown.error().to_string().starts_with("Connection failed: no-such-host.invalid:102: "))
        << unknown.error().to_string();
    // Neither failed attempt may leave a session behind.
    EXPECT_FALSE(client.pdu_size());
}

// Waits out the real exchange_timeout, so this case takes about five seconds.
TEST(S7Client, SilentPeerEndsTheConnectWithinItsTimeLimit) {
    EXPECT_EQ(connect_error([](auto& plc) {
                  read_frame(plc);
                  plc.wait_closed();
              }),
              "Connection failed: TPKT header read: read timed out");
}

TEST(S7Client, SilentPeerEndsTheReadAndNoLateReplyIsTakenForTheNextOne) {
    LoopbackPeer peer([](test_support::PeerConnection& plc) {
        accept_session(plc);
        const Bytes job = read_job(plc);
        // Answer only after the client gave up; the answer must never be read as a value.
        plc.wait_closed();
        // The late answer carries the right reference and a valid value, so nothing in its content
        // would give it away as stale.
        send_pdu(plc, ack_data(pdu_ref_of(job), hex("04 01"), hex("FF 04 00 10 12 34")));
    });
    S7Client client;
    ASSERT_TRUE(client.connect(config_for(peer)));
    EXPECT_EQ(client.read(std::span(&marker_word, 1)).error().to_string(),
              "Read failed: Recv: Read failed: S7 TPKT header: read timed out");
    // Fails at sending instead of as "Not connected", because the timeout shut the stream down but
    // kept the session object.
    EXPECT_EQ(client.read(std::span(&marker_word, 1)).error().to_string(),
              "Read failed: Send: Failed to send S7 data");
    EXPECT_EQ(client.write(marker_word, std::uint16_t{1}).error().to_string(),
              "Write failed: Send: Failed to send S7 data");
}

// The first four cases break the transport or framing and so carry the "Recv" prefix; the last two
// arrive as whole frames and fail in the parser.
TEST(S7Client, BrokenRepliesFailTheExchange) {
    struct Case {
        std::string name;
        std::function<void(test_support::PeerConnection&, const Bytes& job)> answer;
        std::string read_message;
    };
    // In the first case length 1F promises 27 payload bytes and 7 arrive. The frame with the COTP
    // header alone has length 6, which leaves 2 bytes where 3 are needed.
    const std::vector<Case> cases{
        {"reply cut short",
         [](auto& plc, const Bytes&) { plc.send(hex("03 00 00 1F 02 F0 80 32 03 00 00")); },
         "Read failed: Recv: Read failed: S7 payload: connection closed by peer"},
        {"reset", [](auto& plc, const Bytes&) { plc.reset(); },
         "Read failed: Recv: Read failed: S7 TPKT header: Connection reset by peer"},
        {"COTP header alone", [](auto& plc, const Bytes&) { plc.send(hex("03 00 00 06 02 F0")); },
         "Read failed: Recv: Read failed: S7 COTP payload too short"},
        {"TPKT length too small", [](auto& plc, const Bytes&) { plc.send(hex("03 00 00 02")); },
         "Read failed: Recv: Read failed: Invalid TPKT length: 2"},
        {"job refused",
         [](auto& plc, const Bytes& job) {
             Bytes pdu = ack_data(pdu_ref_of(job), hex("04 01"), hex("FF 04 00 10 00 01"));
             // Overwrites the high byte of the error word, which turns it into 0x8500 although the
             // item itself reports success.
             pdu[10] = 0x85;
             send_pdu(plc, pdu);
         },
         "Read failed: S7 Read Var error: 0x8500"},
        {"no data area",
         [](auto& plc, const Bytes& job) {
             // Five parameter bytes make the PDU exactly 17 long. That passes the minimum size, so
             // the separate check for at least one data byte has to catch it.
             send_pdu(plc, ack_data(pdu_ref_of(job), hex("04 01 00 00 00"), {}));
         },
         "Read failed: S7 Read Var response data area too short"},
    };
    for (const Case& c : cases) {
        LoopbackPeer peer([&](test_support::PeerConnection& plc) {
            accept_session(plc);
            const Bytes job = read_job(plc);
            c.answer(plc, job);
        });
        S7Client client;
        ASSERT_TRUE(client.connect(config_for(peer)));
        EXPECT_EQ(client.read(std::span(&marker_word, 1)).error().to_string(), c.read_message)
            << c.name;
        client.disconnect();
    }
}

// The reply header reports no error in any of these cases; the single item byte at offset 14
// decides the outcome.
TEST(S7Client, WriteOutcomeFollowsTheItemReturnCode) {
    struct Case {
        std::string item_code;
        std::string outcome;
    };
    for (const Case& c :
         {Case{"FF", "ok"}, Case{"0A", "Write failed: S7 Write Var item error: 0x0A"},
          Case{"05", "Write failed: S7 Write Var item error: 0x05"}}) {
        LoopbackPeer peer([&](test_support::PeerConnection& plc) {
            accept_session(plc);
            const Bytes job = read_job(plc);
            send_pdu(plc, ack_data(pdu_ref_of(job), hex("05 01"), hex(c.item_code)));
            plc.wait_closed();
        });
        S7Client client;
        ASSERT_TRUE(client.connect(config_for(peer)));
        auto written = client.write(marker_word, std::uint16_t{1});
        EXPECT_EQ(written ? "ok" : written.error().to_string(), c.outcome);
        client.disconnect();
    }
}

TEST(S7Client, EmptyReadAndDisconnectSendNothing) {
    Bytes after_session;
    LoopbackPeer peer([&](test_support::PeerConnection& plc) {
        accept_session(plc);
        // Waits for one byte or the close, so an empty result proves that neither the empty read
        // nor the disconnect sent anything.
        after_session = plc.read(1);
    });
    S7Client client;
    ASSERT_TRUE(client.connect(config_for(peer)));
    EXPECT_EQ(client.read({}), std::vector<S7Value>{});
    client.disconnect();
    // The second call finds no session and must do nothing.
    client.disconnect();
    peer.join();
    EXPECT_TRUE(after_session.empty());
    EXPECT_EQ(client.read(std::span(&marker_word, 1)).error().to_string(), "Not connected");
    // A bool does not match the Word tag either, so this also shows that the connection is checked
    // before the value's type.
    EXPECT_EQ(client.write(marker_word, true).error().to_string(), "Not connected");
}

}  // namespace
