// Chunks sealed by one side of a channel and opened by the other, for every policy and mode: the
// server's side is a second ChannelSecurity with the certificates and nonces swapped.
#include "zq_opcua/ua/channel_security.hpp"

#include "test_certificates.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zq_opcua::ua {
namespace {

using testing::make_test_certificate;
using testing::test_credentials;
using testing::TestCertificate;

const std::string policy_prefix = "http://opcfoundation.org/UA/SecurityPolicy#";
constexpr std::uint32_t channel_id = 5;
constexpr std::uint32_t token_id = 7;

// Made once, at the first call, and then shared by the tests of the process, which saves
// generating an RSA key for each of the many parameterized cases.
const TestCertificate& client_certificate() {
    static const auto made = make_test_certificate(2048);
    return made;
}
// Comes from a call of its own, so the two sides hold different keys and a mix-up of own and peer
// certificate shows.
const TestCertificate& server_certificate() {
    static const auto made = make_test_certificate(2048);
    return made;
}

struct Sides {
    ChannelSecurity client;
    ChannelSecurity server;
};

// Both sides with the keys of one token in place.
Sides sides(const SecurityPolicy* policy, MessageSecurityMode mode) {
    // The last two arguments are the side's own certificate and then its peer's, so the second
    // call swaps them.
    Sides both{
        ChannelSecurity(test_credentials(policy, mode, client_certificate(), server_certificate())),
        ChannelSecurity(
            test_credentials(policy, mode, server_certificate(), client_certificate()))};
    auto client_nonce = both.client.new_nonce();
    auto server_nonce = both.server.new_nonce();
    // Each side passes its own nonce first and the other's second. The mirrored order is what
    // makes the keys one side seals with equal to those the other opens with; the same order on
    // both sides would break every Message chunk.
    both.client.install_token(token_id, client_nonce, server_nonce);
    both.server.install_token(token_id, server_nonce, client_nonce);
    return both;
}

using Case = std::tuple<std::string, MessageSecurityMode>;

class ChannelSecurityRoundTrip : public ::testing::TestWithParam<Case> {
  protected:
    const SecurityPolicy* policy() const {
        return find_security_policy(policy_prefix + std::get<0>(GetParam()));
    }
    MessageSecurityMode mode() const { return std::get<1>(GetParam()); }
};

TEST_P(ChannelSecurityRoundTrip, WhatOneSideSealsTheOtherOpens) {
    auto [client, server] = sides(policy(), mode());
    // The two kinds are protected differently: OpenChannel chunks with the keys of the
    // certificates, Message chunks with the keys of the installed token.
    for (auto kind : {MessageKind::OpenChannel, MessageKind::Message}) {
        // Bodies of every length modulo the block sizes, the largest one chunk takes included.
        for (std::size_t length :
             {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{100},
              std::size_t{245}, client.max_body(kind, 8192)}) {
            // Only the max_body length can exceed 1000, as the fixed ones end at 245. It is worked
            // out for 8192-byte chunks, and OpenChannel is tested with the short bodies.
            if (kind == MessageKind::OpenChannel && length > 1000) continue;
            std::vector<std::uint8_t> body(length);
            // Since 7 is odd, the values repeat only after 256 bytes, so blocks lost or swapped
            // within that span change the body. Index 37, for instance, gives 259, stored as 3.
            for (std::size_t i = 0; i < length; ++i) body[i] = static_cast<std::uint8_t>(i * 7);
            auto sealed = client.seal(kind, 'F', channel_id, token_id, {3, 4}, body);
            ASSERT_TRUE(sealed) << sealed.error().text();
            if (kind == MessageKind::Message) {
                // For the longest body this checks max_body itself: a result even slightly too
                // high would make a chunk larger than the limit it was asked for.
                EXPECT_LE(sealed->size(), 8192u) << length;
            }
            // open takes the whole chunk, message header included, unlike decode_secure_chunk,
            // which starts behind that header.
            auto opened = server.open(kind, *sealed);
            ASSERT_TRUE(opened) << length << ": " << opened.error().text();
            EXPECT_EQ(opened->body, body);
            EXPECT_EQ(opened->sequence.sequence_number, 3u);
            EXPECT_EQ(opened->sequence.request_id, 4u);
            // OpenChannel chunks are encrypted in mode Sign too; the mode decides only for Message
            // chunks.
            bool encrypted =
                mode() == MessageSecurityMode::SignAndEncrypt || kind == MessageKind::OpenChannel;
            // Shorter bodies prove nothing: a single byte can turn up in ciphertext by chance, and
            // std::search finds an empty body at the very beginning.
            if (encrypted && length >= 16) {
                EXPECT_EQ(std::search(sealed->begin(), sealed->end(), body.begin(), body.end()),
                          sealed->end())
                    << "the body travels in clear";
            }
        }
    }
}

TEST_P(ChannelSecurityRoundTrip, AnyChangedByteIsRefused) {
    auto [client, server] = sides(policy(), mode());
    const std::vector<std::uint8_t> body(40, 0x5A);
    for (auto kind : {MessageKind::OpenChannel, MessageKind::Message}) {
        auto sealed = client.seal(kind, 'F', channel_id, token_id, {3, 4}, body);
        ASSERT_TRUE(sealed);
        // The clear headers are signed too.
        for (std::size_t at = 0; at < sealed->size(); at += 7) {
            // A fresh copy each time means that exactly one bit differs from the sealed chunk.
            // Steps of 7 reach positions 0, 7, 14 and so on, which takes in headers, body and the
            // bytes behind it.
            auto changed = *sealed;
            changed[at] ^= 0x10;
            EXPECT_FALSE(server.open(kind, changed)) << "byte " << at;
        }
    }
}

// A receiver keeps the keys of the current token and of the one before. The client starts with
// token 7; after token 8 is installed a chunk under 7 still opens, and after token 9 it no longer
// does.
TEST_P(ChannelSecurityRoundTrip, KeysOfTheTokenBeforeStayUsableAndNoOthers) {
    auto [client, server] = sides(policy(), mode());
    // Sealed before the renewal, like an answer still on its way while the client changes to a new
    // token.
    auto sealed = server.seal(MessageKind::Message, 'F', channel_id, token_id, {1, 1}, {});
    auto nonce_a = client.new_nonce();
    auto nonce_b = server.new_nonce();
    client.install_token(token_id + 1, nonce_a, nonce_b);
    EXPECT_TRUE(client.open(MessageKind::Message, *sealed));
    // The nonces may be used again here because no chunk is sealed under the new tokens; the test
    // turns on the token ids alone.
    client.install_token(token_id + 2, nonce_a, nonce_b);
    auto stale = client.open(MessageKind::Message, *sealed);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().detail, "a chunk of an unknown token");
}

// Five policies times two modes give ten runs of each TEST_P above.
INSTANTIATE_TEST_SUITE_P(
    EveryPolicyAndMode, ChannelSecurityRoundTrip,
    ::testing::Combine(::testing::Values("Basic128Rsa15", "Basic256", "Basic256Sha256",
                                         "Aes128_Sha256_RsaOaep", "Aes256_Sha256_RsaPss"),
                       ::testing::Values(MessageSecurityMode::Sign,
                                         MessageSecurityMode::SignAndEncrypt)),
    [](const ::testing::TestParamInfo<Case>& info) {
        // Test names may hold only letters, digits and underscores, so policy and mode are joined
        // with an underscore.
        return std::get<0>(info.param) + "_" + std::string(mode_name(std::get<1>(info.param)));
    });

// RSA keys above 2048 bits add a second padding byte to OpenSecureChannel chunks.
TEST(ChannelSecurityRoundTrip, KeysAbove2048BitsCarryTheExtraPaddingByte) {
    const auto* policy = find_security_policy(policy_prefix + "Aes256_Sha256_RsaPss");
    // The sizes differ on purpose. A signature is as long as the sender's key and an encrypted
    // block as long as the receiver's, so one direction has 384-byte signatures in 512-byte blocks
    // and the other the reverse. Confusing the two keys would fail in at least one direction.
    auto big_client = make_test_certificate(3072);
    auto big_server = make_test_certificate(4096);
    const auto mode = MessageSecurityMode::SignAndEncrypt;
    // No token is installed on either side, since OpenChannel chunks need only the certificates.
    ChannelSecurity client(test_credentials(policy, mode, big_client, big_server));
    ChannelSecurity server(test_credentials(policy, mode, big_server, big_client));
    // Varying lengths end at different places in an RSA block and so call for different amounts of
    // padding.
    for (std::size_t length : {0, 1, 200, 500, 900}) {
        std::vector<std::uint8_t> body(length, 0x33);
        auto to_server = client.seal(MessageKind::OpenChannel, 'F', channel_id, 0, {1, 1}, body);
        ASSERT_TRUE(to_server);
        auto at_server = server.open(MessageKind::OpenChannel, *to_server);
        ASSERT_TRUE(at_server) << length << ": " << at_server.error().text();
        EXPECT_EQ(at_server->body, body);
        auto to_client = server.seal(MessageKind::OpenChannel, 'F', channel_id, 0, {1, 1}, body);
        auto at_client = client.open(MessageKind::OpenChannel, *to_client);
        ASSERT_TRUE(at_client) << length << ": " << at_client.error().text();
        EXPECT_EQ(at_client->body, body);
    }
}

TEST(ChannelSecurityOpen, RefusesAnAnswerMeantForAnotherCertificate) {
    const auto* policy = find_security_policy(policy_prefix + "Basic256Sha256");
    auto stranger = make_test_certificate(2048);
    ChannelSecurity client(test_credentials(policy, MessageSecurityMode::SignAndEncrypt,
                                            client_certificate(), server_certificate()));
    // The server takes the stranger for its peer and seals for that certificate, while the client
    // holds another one.
    ChannelSecurity server(test_credentials(policy, MessageSecurityMode::SignAndEncrypt,
                                            server_certificate(), stranger));
    auto sealed = server.seal(MessageKind::OpenChannel, 'F', channel_id, 0, {1, 1}, {});
    ASSERT_TRUE(sealed);
    auto opened = client.open(MessageKind::OpenChannel, *sealed);
    ASSERT_FALSE(opened);
    // The text is compared so that a mere decryption failure does not pass for the check of the
    // receiver.
    EXPECT_EQ(opened.error().detail, "the answer is meant for another certificate");
}

}  // namespace
}  // namespace zq_opcua::ua
