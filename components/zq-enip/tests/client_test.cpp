/*
 * Runs EnipClient against a scripted adapter on a loopback port and checks both the results the
 * client reports and the bytes it puts on the wire. A script plays the adapter's side: it can
 * register the session, read requests and answer, garble or withhold replies, while the test body
 * connects, reads or writes and disconnects. Scripts hand captured packets back through locals of
 * the test. The cases separate failed exchanges that leave the connection usable from those after
 * which the client has to open a new session.
 */
#include "fake_adapter.hpp"

#include <gtest/gtest.h>
#include <tandrel_log/log.hpp>
#include <zq_enip/client.hpp>

namespace {

using enip_testing::Adapter;
using enip_testing::Packet;
using test_support::Bytes;
using test_support::hex;
using test_support::LoopbackPeer;
using test_support::PeerConnection;
using zq_enip::client::EnipClient;
using zq_enip::types::CipTag;
using zq_enip::types::CipValue;
using zq_enip::types::Direction;

// A complete Read Tag reply: service 4C with the reply bit set gives CC, then come a reserved
// byte, status 0, a count of 0 additional status words, type C4 (DINT) and 2A 00 00 00, which is
// 42 in little-endian order.
const Bytes dint42 = hex("CC 00 00 00 C4 00 2A 00 00 00");
const Bytes write_ok = hex("CD 00 00 00");

// Folds success and failure into one string, so a single EXPECT_EQ checks the outcome and prints
// the error text when it differs.
std::string text_of(const std::expected<void, zq_protocol::ProtocolError>& outcome) {
    return outcome ? "ok" : outcome.error().to_string();
}

TEST(EnipClient, RegistersReadsWritesAndUnregisters) {
    Packet registration, unregistration;
    Packet read_request;
    Bytes write_request;
    // The script mirrors the client's order of calls; a request sent out of turn would land in the
    // wrong variable and fail the comparisons below.
    LoopbackPeer peer([&](PeerConnection& connection) {
        Adapter adapter(connection);
        registration = adapter.register_session(0xCAFE0001);
        read_request = adapter.read();
        adapter.answer(read_request, Adapter::rr_data_body(dint42));
        write_request = adapter.serve(write_ok);
        unregistration = adapter.read();
        connection.wait_closed();
    });
    // Has to be alive before connect(), since the registration message is logged during that call.
    tandrel_log::CapturingSink log;
    EnipClient client("127.0.0.1", peer.port());
    ASSERT_EQ(text_of(client.connect()), "ok");
    // ASSERT ends the test here if nothing was logged, because the next lines index the first
    // record.
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].level, tandrel_log::Level::Debug);
    EXPECT_EQ(log.records()[0].message, "EtherNet/IP session registered: handle=0xCAFE0001");
    const std::vector<CipTag> tags{{"I5", 1}};
    EXPECT_EQ(client.read(tags), std::vector<CipValue>{std::int32_t{42}});
    EXPECT_EQ(text_of(client.write({"O3", 1}, std::int32_t{1})), "ok");
    client.disconnect();
    // The script fills the captured packets, so they are compared only after it has finished.
    peer.join();

    EXPECT_EQ(registration.header.command, 0x65);
    // The handle is still 0 because the adapter assigns it in its reply; later requests carry the
    // assigned 0xCAFE0001.
    EXPECT_EQ(registration.header.session_handle, 0u);
    EXPECT_EQ(registration.payload, hex("01 00 00 00"));
    EXPECT_EQ(read_request.header.command, 0x6F);
    EXPECT_EQ(read_request.header.session_handle, 0xCAFE0001);
    // Each header built takes the next sender context, so the first request after registration is
    // exactly one higher.
    EXPECT_EQ(read_request.header.sender_context, registration.header.sender_context + 1);
    // Four bytes of interface handle and two of timeout, all zero, then a count of 2 items: an
    // empty address item and a B2 data item of 8 bytes. Those 8 are the CIP request: service 4C, a
    // path of 2 words (91 02 and "I5") and element count 1.
    EXPECT_EQ(read_request.payload,
              hex("00 00 00 00 00 00 02 00 00 00 00 00 B2 00 08 00 4C 02 91 02 49 35 01 00"));
    // Service 4D, a path of 2 words to "O3", then type C4 and element count 1 ahead of the 4-byte
    // value.
    EXPECT_EQ(write_request, hex("4D 02 91 02 4F 33 C4 00 01 00 01 00 00 00"));
    EXPECT_EQ(unregistration.header.command, 0x66);
    EXPECT_EQ(unregistration.header.session_handle, 0xCAFE0001);
    EXPECT_TRUE(unregistration.payload.empty());
}

// Each script breaks registration in its own way, and connect() must name the step that failed. A
// lost connection is told apart from mere silence.
TEST(EnipClient, ConnectFailures) {
    struct Case {
        std::string name;
        LoopbackPeer::Script script;
        std::string message;
    };
    const std::vector<Case> cases{
        {"status 1",
         [](PeerConnection& connection) {
             Adapter adapter(connection);
             // Status 1 goes into the reply header while the body stays well formed, so only the
             // status can cause the failure.
             adapter.answer(adapter.read(), hex("01 00 00 00"), 1);
         },
         "Connection failed: RegisterSession failed with status 0x00000001"},
        {"closed at once", [](PeerConnection& connection) { Adapter(connection).read(); },
         "Connection failed: Read RegisterSession header failed"},
        {"reset at once",
         [](PeerConnection& connection) {
             Adapter(connection).read();
             // A reset has to give the same message as an orderly close, because both end the read
             // of the reply header.
             connection.reset();
         },
         "Connection failed: Read RegisterSession header failed"},
        {"body cut short",
         [](PeerConnection& connection) {
             Adapter adapter(connection);
             const Packet request = adapter.read();
             // The echoed request header still announces 4 bytes, the size of the registration
             // payload, and encode_enip_packet does not correct it. Only 2 bytes follow, so the
             // header read succeeds and the body read fails.
             Bytes reply = zq_enip::packets::encode_enip_packet(request.header, hex("01 00"));
             adapter.send(reply);
         },
         "Connection failed: Read RegisterSession body failed"},
        {"silent",
         [](PeerConnection& connection) {
             Adapter(connection).read();
             // Keeps the connection open until the client gives up; returning at once would
             // produce a failed header read instead of the timeout.
             connection.wait_closed();
         },
         "Timeout: EtherNet/IP connect timeout (5s)"},
    };
    for (const Case& c : cases) {
        LoopbackPeer peer(c.script);
        EnipClient client("127.0.0.1", peer.port());
        EXPECT_EQ(text_of(client.connect()), c.message) << c.name;
    }
}

TEST(EnipClient, UnreachableAddressesNameTheAddress) {
    const std::uint16_t port = test_support::free_port();
    EXPECT_EQ(text_of(EnipClient("127.0.0.1", port).connect()),
              "Connection failed: Failed to connect to 127.0.0.1:" + std::to_string(port) +
                  " for EtherNet/IP");
    // Names under .invalid are reserved and do not resolve, so this fails at lookup, yet the
    // message has the same form as for the port above.
    EXPECT_EQ(text_of(EnipClient("no-such-host.invalid", 44818).connect()),
              "Connection failed: Failed to connect to no-such-host.invalid:44818 for EtherNet/IP");
}

// The adapter answers the first request with `first`, then a read of a DINT 42 correctly.
std::string read_after(std::function<void(Adapter&, const Packet&)> first, Bytes* second_cip) {
    // One connection carries both exchanges: the second read is answered only if the first left
    // the connection open and consumed exactly its own reply.
    LoopbackPeer peer([&](PeerConnection& connection) {
        Adapter adapter(connection);
        adapter.register_session();
        first(adapter, adapter.read());
        *second_cip = adapter.serve(dint42);
        connection.wait_closed();
    });
    EnipClient client("127.0.0.1", peer.port());
    EXPECT_EQ(text_of(client.connect()), "ok");
    const std::vector<CipTag> tags{{"M7", 1}};
    // Not asserted here, as one case expects this first read to succeed; the caller judges the
    // returned text.
    auto failed = client.read(tags);
    EXPECT_EQ(client.read(tags), std::vector<CipValue>{std::int32_t{42}});
    client.disconnect();
    return failed ? "no failure" : failed.error().to_string();
}

// Whatever their content, these replies are complete as packets. The client therefore knows where
// the next one begins and must go on using the same session.
TEST(EnipClient, FailedExchangesLeaveTheStreamInStep) {
    struct Case {
        std::string name;
        std::function<void(Adapter&, const Packet&)> first;
        std::string message;
    };
    const std::vector<Case> cases{
        {"encapsulation status with a body",
         [](Adapter& adapter, const Packet& request) {
             // The body holds 99 (0x63), which would stand out if it were used in place of 42. It
             // must be taken off the stream despite the error status, or the next header would be
             // parsed from its bytes.
             adapter.answer(request, Adapter::rr_data_body(hex("CC 00 00 00 C4 00 63 00 00 00")),
                            0x69);
         },
         "Read failed: SendRRData ENIP status 0x00000069"},
        {"CIP error",
         [](Adapter& adapter, const Packet& request) {
             adapter.answer(request, Adapter::rr_data_body(hex("CC 00 05 00")));
         },
         "Read failed: CIP Read Tag error: status=0x05, no additional status"},
        {"partial transfer reads as success",
         [](Adapter& adapter, const Packet& request) {
             // Status 06 means partial transfer; the data that came with it is still decoded as a
             // value and not turned into an error.
             adapter.answer(request, Adapter::rr_data_body(hex("CC 00 06 00 C4 00 2A 00 00 00")));
         },
         "no failure"},
        {"body of 11 bytes",
         [](Adapter& adapter, const Packet& request) {
             // One byte short of the 12 needed for handle, timeout, item count and the address
             // item's own type and length.
             adapter.answer(request, hex("00 00 00 00 00 00 02 00 00 00 00"));
         },
         "Read failed: SendRRData response too short"},
        {"data item longer than the body",
         [](Adapter& adapter, const Packet& request) {
             // The item claims 9 bytes but only CC 00 follows. The packet length in the header is
             // right, so the stream stays aligned.
             adapter.answer(request, hex("00 00 00 00 00 00 02 00 00 00 00 00 B2 00 09 00 CC 00"));
         },
         "Read failed: Data item truncated in SendRRData response"},
    };
    for (const Case& c : cases) {
        Bytes second_cip;
        EXPECT_EQ(read_after(c.first, &second_cip), c.message) << c.name;
        // Checks from the adapter's side that the second read arrived as an intact request for
        // "M7" with count 1.
        EXPECT_EQ(second_cip, hex("4C 02 91 02 4D 37 01 00")) << c.name;
    }
}

// After these failures the client cannot tell where the next reply would begin, or whether a late
// one is still on its way, so the old connection is of no more use. The next read has to run on a
// newly registered session.
TEST(EnipClient, BrokenExchangeIsFollowedByAFreshSession) {
    struct Case {
        std::string name;
        std::function<void(PeerConnection&)> first;
        std::string message;
    };
    const std::vector<Case> cases{
        // the late reply to the abandoned request must not answer the next one
        {"silence, then a late reply",
         [](PeerConnection& connection) {
             Adapter adapter(connection);
             adapter.register_session();
             const Packet request = adapter.read();
             // The reply goes out only after the client has closed this connection. Its value 99
             // would show up in the second read if it were ever matched to that request.
             connection.wait_closed();
             adapter.answer(request, Adapter::rr_data_body(hex("CC 00 00 00 C4 00 63 00 00 00")));
         },
         "Timeout: Read timeout for tag 'M7'"},
        {"reset",
         [](PeerConnection& connection) {
             Adapter adapter(connection);
             adapter.register_session();
             adapter.read();
             connection.reset();
         },
         "Read failed: Read SendRRData header failed"},
        {"reply header cut short",
         [](PeerConnection& connection) {
             Adapter adapter(connection);
             adapter.register_session();
             adapter.read();
             // Sends 4 of the 24 header bytes, after which the script ends.
             adapter.send(hex("6F 00 20 00"));
         },
         "Read failed: Read SendRRData header failed"},
        {"reply body cut short",
         [](PeerConnection& connection) {
             Adapter adapter(connection);
             adapter.register_session();
             const Packet request = adapter.read();
             Bytes reply = zq_enip::packets::encode_enip_packet(request.header, {});
             // Byte 2 is the low byte of the length field. The echoed length of 24 becomes 32
             // (0x20), and no body follows at all.
             reply[2] = 0x20;
             adapter.send(reply);
         },
         "Read failed: Read SendRRData body failed"},
    };
    for (const Case& c : cases) {
        // Declared outside the script so that it keeps its value between connections: the first
        // gets the broken exchange, the second a working session.
        int connections = 0;
        LoopbackPeer peer(
            [&](PeerConnection& connection) {
                if (connections++ == 0) return c.first(connection);
                Adapter adapter(connection);
                adapter.register_session(0x77);
                adapter.serve(dint42);
                connection.wait_closed();
            },
            2);
        EnipClient client("127.0.0.1", peer.port());
        ASSERT_EQ(text_of(client.connect()), "ok");
        const std::vector<CipTag> tags{{"M7", 1}};
        auto failed = client.read(tags);
        EXPECT_EQ(failed ? "no failure" : failed.error().to_string(), c.message) << c.name;
        // No connect() comes between the two reads, so this one succeeds only because the client
        // reconnects and registers by itself.
        EXPECT_EQ(client.read(tags), std::vector<CipValue>{std::int32_t{42}}) << c.name;
        client.disconnect();
    }
}

TEST(EnipClient, ReadOfSeveralTagsStopsAtTheFirstFailure) {
    std::vector<Bytes> requests;
    // Each tag travels in a request of its own, so the first call uses up two of the replies and
    // the second call one.
    LoopbackPeer peer([&](PeerConnection& connection) {
        Adapter adapter(connection);
        adapter.register_session();
        requests.push_back(adapter.serve(hex("CC 00 00 00 C1 00 01")));
        requests.push_back(adapter.serve(hex("CC 00 00 00 C3 00 FE FF")));
        // Status 04 with one additional word, 05 00, which reads as 0x0005 in little-endian order.
        requests.push_back(adapter.serve(hex("CC 00 04 01 05 00")));
        connection.wait_closed();
    });
    EnipClient client("127.0.0.1", peer.port());
    ASSERT_EQ(text_of(client.connect()), "ok");
    const std::vector<CipTag> first_two{{"I0_3", 1}, {"M10", 1}};
    EXPECT_EQ(client.read(first_two), (std::vector<CipValue>{true, std::int16_t{-2}}));
    const std::vector<CipTag> missing{{"Nope", 1}, {"I1", 1}};
    EXPECT_EQ(client.read(missing).error().to_string(),
              "Read failed: CIP Read Tag error: status=0x04, additional status=0x0005");
    client.disconnect();
    peer.join();
    // Exactly three requests: "I1" is not sent because "Nope" failed before it. "M10" has an odd
    // length, so a zero byte separates it from the element count.
    EXPECT_EQ(requests, (std::vector<Bytes>{hex("4C 03 91 04 49 30 5F 33 01 00"),
                                            hex("4C 03 91 03 4D 31 30 00 01 00"),
                                            hex("4C 03 91 04 4E 6F 70 65 01 00")}));
}

TEST(EnipClient, WriteFailures) {
    struct Case {
        std::string name;
        std::function<void(Adapter&, const Packet&)> answer;
        std::string message;
    };
    const std::vector<Case> cases{
        {"refused",
         [](Adapter& adapter, const Packet& request) {
             // Status FF with one additional word; the bytes 07 21 give 0x2107.
             adapter.answer(request, Adapter::rr_data_body(hex("CD 00 FF 01 07 21")));
         },
         "Write failed: CIP Write Tag error: status=0xFF, additional status=0x2107"},
        {"wrong service",
         [](Adapter& adapter, const Packet& request) {
             // CC answers a read. A write expects its own service 4D with the reply bit, CD, so
             // even status 0 does not count as success here.
             adapter.answer(request, Adapter::rr_data_body(hex("CC 00 00 00")));
         },
         "Write failed: Unexpected CIP service reply: 0xCC"},
        {"silent", [](Adapter& adapter, const Packet&) { adapter.peer().wait_closed(); },
         "Timeout: Write timeout for tag 'O3'"},
    };
    for (const Case& c : cases) {
        LoopbackPeer peer([&](PeerConnection& connection) {
            Adapter adapter(connection);
            adapter.register_session();
            c.answer(adapter, adapter.read());
        });
        EnipClient client("127.0.0.1", peer.port());
        ASSERT_EQ(text_of(client.connect()), "ok");
        EXPECT_EQ(text_of(client.write({"O3", 1}, true)), c.message) << c.name;
        client.disconnect();
    }
}

TEST(EnipClient, ObserverSeesEveryPacketAndNothingBeforeConnect) {
    zq_enip::types::PacketReceiver observer;
    LoopbackPeer peer([&](PeerConnection& connection) {
        Adapter adapter(connection);
        adapter.register_session(5);
        adapter.serve(dint42);
        connection.wait_closed();
    });
    EnipClient client("127.0.0.1", peer.port());
    // A write does not open the first connection by itself; without an earlier connect() it fails.
    EXPECT_EQ(text_of(client.write({"O1", 1}, true)), "Write failed: Not connected");
    // Set before connect(), otherwise the two registration packets would be missing from the
    // queue.
    client.set_packet_sender(observer.sender());
    ASSERT_EQ(text_of(client.connect()), "ok");
    const std::vector<CipTag> tags{{"I5", 1}};
    ASSERT_TRUE(client.read(tags));
    client.disconnect();
    std::vector<std::pair<Direction, std::uint16_t>> seen;
    // Drains the queue after disconnect(), when the client has nothing more to send; try_receive()
    // returns nullopt once it is empty and so ends the loop.
    while (auto record = observer.try_receive()) {
        seen.emplace_back(record->direction, record->command);
        // The record holds the whole packet, so even one without a payload has the 24 header
        // bytes.
        EXPECT_GE(record->data.size(), 24u);
        EXPECT_GT(record->timestamp_ms, 0u);
    }
    // Two pairs of request and reply, then UnRegisterSession alone, as the protocol defines no
    // reply to it.
    EXPECT_EQ(seen, (std::vector<std::pair<Direction, std::uint16_t>>{{Direction::Sent, 0x65},
                                                                      {Direction::Received, 0x65},
                                                                      {Direction::Sent, 0x6F},
                                                                      {Direction::Received, 0x6F},
                                                                      {Direction::Sent, 0x66}}));
}

TEST(EnipClient, EmptyReadSendsNothing) {
    Bytes after_session;
    LoopbackPeer peer([&](PeerConnection& connection) {
        Adapter adapter(connection);
        adapter.register_session();
        // Waits for whatever the client sends next after registration; a stray read request would
        // show up here as 6F.
        after_session = connection.read(1);
    });
    EnipClient client("127.0.0.1", peer.port());
    ASSERT_EQ(text_of(client.connect()), "ok");
    EXPECT_EQ(client.read({}), std::vector<CipValue>{});
    client.disconnect();
    peer.join();
    // the one byte seen after the session is the start of UnRegisterSession
    EXPECT_EQ(after_session, hex("66"));
}

}  // namespace
