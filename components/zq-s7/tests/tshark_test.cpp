// tshark's S7 dissector, written independently of ours, must read every frame of a session
// (our requests and the replies our tests play back) without finding anything malformed.
#include "fake_plc.hpp"
#include "tags.hpp"

#include <gtest/gtest.h>
#include <test_support/tcp_capture.hpp>
#include <zq_s7/client.hpp>

namespace {

using s7_testing::tag;
using namespace s7_testing;
using test_support::LoopbackPeer;
using test_support::TcpCapture;
using zq_s7::client::S7Client;
using zq_s7::types::S7Area;
using zq_s7::types::S7DataType;
using zq_s7::types::S7Tag;

TEST(S7Tshark, SessionDecodesWithoutMalformedPackets) {
    // tshark chooses its dissectors for S7 by TCP port 102, so the capture is given that port
    // whatever port the peer listens on.
    TcpCapture capture(102);
    const auto answer = [&](test_support::PeerConnection& plc, const Bytes& frame) {
        plc.send(frame);
        capture.server_sent(frame);
    };
    LoopbackPeer peer([&](test_support::PeerConnection& plc) {
        // The script does all the recording, so frames enter the capture in the order of the
        // exchange. accept_session would not do here, as it discards the setup frame.
        capture.client_sent(read_frame(plc));
        answer(plc, connection_confirm());
        const Bytes setup = read_frame(plc);
        capture.client_sent(setup);
        answer(plc, zq_s7::client::frame_s7_pdu(setup_reply(240)));
        const Bytes read = read_frame(plc);
        capture.client_sent(read);
        // Seven bytes of TPKT and COTP header come off before the PDU reference is read and
        // echoed. Four items answer the four tags; the third is refused with 0A, so the dissector
        // meets that form too, and client.read still succeeds.
        answer(
            plc,
            zq_s7::client::frame_s7_pdu(ack_data(
                pdu_ref_of(Bytes(read.begin() + 7, read.end())), hex("04 04"),
                hex("FF 03 00 01 01 00 FF 04 00 10 12 34 0A 00 00 00 FF 04 00 20 00 00 00 2A"))));
        // One round for each client.write below; the two must change together.
        for (int i = 0; i < 3; ++i) {
            const Bytes write = read_frame(plc);
            capture.client_sent(write);
            answer(plc, zq_s7::client::frame_s7_pdu(
                            ack_data(pdu_ref_of(Bytes(write.begin() + 7, write.end())),
                                     hex("05 01"), hex("FF"))));
        }
        // Holds the script until the client hangs up.
        plc.wait_closed();
    });
    S7Client client;
    ASSERT_TRUE(client.connect({.host = "127.0.0.1", .port = peer.port(), .rack = 0, .slot = 1}));
    const std::vector<S7Tag> tags{
        tag(S7Area::Inputs, S7DataType::Bit, 2, 3), tag(S7Area::Markers, S7DataType::Word, 5),
        tag(S7Area::Outputs, S7DataType::Byte, 1), tag(S7Area::Markers, S7DataType::Dint, 8)};
    ASSERT_TRUE(client.read(tags));
    ASSERT_TRUE(client.write(tag(S7Area::Outputs, S7DataType::Bit, 0, 4), true));
    ASSERT_TRUE(client.write(tag(S7Area::Markers, S7DataType::Word, 2), std::uint16_t{0xFFFF}));
    ASSERT_TRUE(client.write(tag(S7Area::Markers, S7DataType::Real, 4), 1.5f));
    client.disconnect();
    // The script's thread must be done with the capture before it is decoded here.
    peer.join();

    const std::string decoded = test_support::tshark_decode(capture);
    EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("Expert Info (Error"), std::string::npos) << decoded;
    // An empty decode would also contain no "Malformed", so these strings show that the frames
    // were understood. 0x000013 is input 2.3 as a bit address (2 * 8 + 3 = 19), and TSAP 0101 ends
    // in rack 0, slot 1.
    for (const char* seen :
         {"CR Connect Request (0x0e)", "CC Connect Confirm (0x0d)", "Setup communication (0xf0)",
          "Read Var (0x04)", "Write Var (0x05)", "Item [4]: (M 8.0 DWORD 1)", "Address: 0x000013",
          "Data: 1234", "Return code: Success (0xff)", "PDU length: 240",
          "Destination TSAP: 0101"}) {
        EXPECT_NE(decoded.find(seen), std::string::npos) << seen << "\n" << decoded;
    }
}

}  // namespace
