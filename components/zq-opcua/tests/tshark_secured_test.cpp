// Signed and encrypted chunks as tshark's OPC UA dissector reads them: their clear headers are
// whole and well formed, and nothing in the capture is malformed (the dissector cannot look into
// the encrypted parts).
#include "test_certificates.hpp"
#include "zq_opcua/ua/channel_security.hpp"
#include "zq_opcua/ua/services.hpp"

#include <gtest/gtest.h>
#include <test_support/tcp_capture.hpp>

namespace zq_opcua::ua {
namespace {

using testing::make_test_certificate;
using testing::test_credentials;
using testing::TestCertificate;

constexpr std::uint16_t opcua_port = 4840;  // where tshark looks for OPC UA
// Two different non-zero ids, so the decoding can tell the server's channel ("SecureChannelId: 3")
// and the token ("Security Token Id: 4") from the 0 of the first request.
constexpr std::uint32_t channel_id = 3;
constexpr std::uint32_t token_id = 4;

// The lookup key is the text the test later expects after "SecurityPolicyUri:" in the decoding.
const SecurityPolicy* basic256sha256() {
    return find_security_policy("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");
}

std::vector<std::uint8_t> open_channel_response() {
    std::vector<std::uint8_t> body{0x01, 0x00, 0xC1, 0x01};  // OpenSecureChannelResponse
    body.resize(body.size() + 8 + 4 + 4 + 1 + 4 + 1, 0);     // response header, empty
    // Each word goes out low byte first: 60'000 is 0xEA60 and becomes 60 EA 00 00. The two zeros
    // before it together fill one 64-bit time.
    for (std::uint32_t v : {0u, channel_id, token_id, 0u, 0u, 60'000u}) {
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // A length of -1 marks a null byte string. The client here never parses this body; it is
    // handed the server's nonce directly through install_token.
    for (int i = 0; i < 4; ++i) body.push_back(0xFF);  // no server nonce
    return body;
}

TEST(TsharkSecured, ReadsTheClearHeadersOfSignedAndEncryptedChunks) {
    auto client_certificate = make_test_certificate(2048);
    auto server_certificate = make_test_certificate(2048);
    for (auto mode : {MessageSecurityMode::Sign, MessageSecurityMode::SignAndEncrypt}) {
        // The two ends mirror each other: each gets its own certificate first and its peer's
        // second. Swapping one pair alone would leave them disagreeing about who signs and who
        // decrypts.
        ChannelSecurity client(
            test_credentials(basic256sha256(), mode, client_certificate, server_certificate));
        ChannelSecurity server(
            test_credentials(basic256sha256(), mode, server_certificate, client_certificate));
        auto client_nonce = client.new_nonce();
        auto server_nonce = server.new_nonce();

        test_support::TcpCapture capture(opcua_port);
        // The client has no channel yet, so it sends id 0; the reply below already carries the
        // assigned 3.
        auto open = client.seal(MessageKind::OpenChannel, 'F', 0, 0, {1, 1},
                                encode_open_channel_request(
                                    {}, {ChannelRequestType::Issue, 60'000, mode, client_nonce}));
        ASSERT_TRUE(open);
        capture.client_sent(*open);
        // Each direction numbers its own chunks, so the server may be at 51, while the 1 after it
        // repeats the id of the request being answered.
        auto opened = server.seal(MessageKind::OpenChannel, 'F', channel_id, 0, {51, 1},
                                  open_channel_response());
        ASSERT_TRUE(opened);
        capture.server_sent(*opened);
        // Message chunks use symmetric keys derived from both nonces, so the token has to be
        // installed before the Message is sealed. The server seals no Message here and needs no
        // token.
        client.install_token(token_id, client_nonce, server_nonce);
        ReadRequest read;
        read.nodes = {NodeId::string(2, "Memory.7")};
        auto message = client.seal(MessageKind::Message, 'F', channel_id, token_id, {2, 2},
                                   encode_read_request({}, read));
        ASSERT_TRUE(message);
        capture.client_sent(*message);

        auto decoded = test_support::tshark_decode(capture);
        // The strings may turn up anywhere and in either order. "3082" is how a DER certificate
        // begins: a sequence whose length takes two bytes.
        for (const char* wanted :
             {"Message Type: OPN", "SecureChannelId: 0", "SecureChannelId: 3",
              "SecurityPolicyUri: http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256",
              "SenderCertificate: 3082", "ReceiverCertificateThumbprint: ", "Message Type: MSG",
              "Security Token Id: 4"}) {
            EXPECT_NE(decoded.find(wanted), std::string::npos)
                << mode_name(mode) << ": missing \"" << wanted << "\" in:\n"
                << decoded;
        }
        EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
        // A signed body stays readable; an encrypted one does not.
        bool readable = decoded.find("Identifier String: Memory.7") != std::string::npos;
        // This checks both directions: Sign must leave the node name visible, and SignAndEncrypt
        // must hide it, so a body sent in the clear by mistake fails the second round.
        EXPECT_EQ(readable, mode == MessageSecurityMode::Sign) << decoded;
    }
}

}  // namespace
}  // namespace zq_opcua::ua
