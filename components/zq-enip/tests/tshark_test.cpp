// tshark's EtherNet/IP and CIP dissectors, written independently of ours, must read both our
// requests and our test adapter's replies without finding anything malformed, so the two sides
// are not only checked against each other.
#include "fake_adapter.hpp"

#include <gtest/gtest.h>
#include <zq_enip/client.hpp>

namespace {

using enip_testing::Adapter;
using test_support::hex;
using test_support::LoopbackPeer;
using test_support::PeerConnection;
using test_support::TcpCapture;
using zq_enip::client::EnipClient;
using zq_enip::types::CipTag;
using zq_enip::types::CipValue;

// Plays one client session against a scripted loopback adapter that records both directions, then
// checks the text tshark decodes from the capture. Each scripted reply answers one client request,
// in order, so a call added to the client needs its reply at the same place in the script.
TEST(EnipTshark, SessionDecodesWithoutMalformedPackets) {
    TcpCapture capture(44818);
    LoopbackPeer peer([&](PeerConnection& connection) {
        Adapter adapter(connection, &capture);
        adapter.register_session(0x0A0B0C0D);
        // CC is service 0x4C with the reply bit 0x80 set; these four replies serve the four tags
        // of the first read, here type C4 with the value 42.
        adapter.serve(hex("CC 00 00 00 C4 00 2A 00 00 00"));
        adapter.serve(hex("CC 00 00 00 C1 00 01"));
        adapter.serve(hex("CC 00 00 00 CA 00 00 00 C0 3F"));
        adapter.serve(hex("CC 00 00 00 D0 00 05 00 68 65 6C 6C 6F"));
        // Status 04 with one additional word, 05 00 read little-endian as 0x0005, makes the read
        // of Missing fail.
        adapter.serve(hex("CC 00 04 01 05 00"));
        // One bare success for each of the six values written in the loop below.
        for (int i = 0; i < 6; ++i) adapter.serve(hex("CD 00 00 00"));
        adapter.serve(hex("CD 00 0A 00"));
        adapter.serve(hex("CD 00 FF 01 07 21"));
        // No answer is sent, but the read itself puts the packet into the capture, where the
        // Unregister Session text is looked for.
        adapter.read();  // UnRegisterSession
        connection.wait_closed();
    });
    EnipClient client("127.0.0.1", peer.port());
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.read(std::vector<CipTag>{{"I5", 1}, {"I0_3", 1}, {"M10", 1}, {"M11", 1}}));
    ASSERT_FALSE(client.read(std::vector<CipTag>{{"Missing", 1}}));
    for (const CipValue& value :
         {CipValue{std::int32_t{1}}, CipValue{true}, CipValue{std::int8_t{-3}},
          CipValue{std::int16_t{-2}}, CipValue{1.5f}, CipValue{std::string("hello")}}) {
        ASSERT_TRUE(client.write({"O3", 1}, value));
    }
    ASSERT_FALSE(client.write({"O4", 1}, std::int32_t{7}));
    ASSERT_FALSE(client.write({"O5", 1}, std::string("hello")));
    client.disconnect();
    // The script must have ended before the capture is decoded, as it records into it until then.
    peer.join();

    const std::string decoded = test_support::tshark_decode(capture);
    EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("Expert Info (Error"), std::string::npos) << decoded;
    // tshark knows these two services by number only; it still checks their framing, paths,
    // statuses and additional status words.
    for (const char* seen :
         {"Command: Register Session (0x0065)", "Command: Send RR Data (0x006f)",
          "Command: Unregister Session (0x0066)", "Session Handle: 0x0a0b0c0d",
          "Service: Unknown Service (0x4c) (Request)", "Service: Unknown Service (0x4c) (Response)",
          "Service: Unknown Service (0x4d) (Request)", "Service: Unknown Service (0x4d) (Response)",
          "ANSI Symbol: I0_3", "ANSI Symbol: Missing", "Data: c4002a000000",
          "Data: c400010001000000", "Data: d000050068656c6c6f", "Data: d0000100050068656c6c6f",
          "General Status: Path segment error (0x04)", "Additional Status: 0x0005",
          "General Status: Attribute list error (0x0a)", "General Status: Unknown (0xff)",
          "Additional Status: 0x2107"}) {
        EXPECT_NE(decoded.find(seen), std::string::npos) << seen << "\n" << decoded;
    }
}

}  // namespace
