/*
 * Checks the encoding and decoding of transport messages and chunks against golden bytes, in which
 * numbers are little-endian and strings carry a 32-bit length in front. decode_chunk_header reads
 * the 8-byte header; the other decoders take what follows it, which is why the tests cut off
 * chunk_header_size bytes before decoding an encoded chunk. The padding tests at the end cover the
 * bytes added before encryption, with and without the extra size byte.
 */
#include "zq_opcua/ua/framing.hpp"

#include <gtest/gtest.h>
#include <test_support/hex.hpp>

namespace zq_opcua::ua {
namespace {

using test_support::hex;
using test_support::to_hex;

TEST(Hello, CarriesOurLimitsAndTheEndpointUrl) {
    // The length 45 is 8 bytes of header, 20 for five numbers, 4 for the length of the URL and 13
    // for its text.
    auto bytes = encode_hello(TransportLimits{}, "opc.tcp://h:1");
    EXPECT_EQ(to_hex(bytes),
              "48 45 4C 46 2D 00 00 00 "  // HELF, 45 bytes
              "00 00 00 00 00 00 01 00 00 00 01 00 00 00 00 01 00 00 00 00 "
              "0D 00 00 00 6F 70 63 2E 74 63 70 3A 2F 2F 68 3A 31");
}

TEST(Acknowledge, GivesTheServerLimits) {
    // The first four bytes are the protocol version, which is not among the limits. Then 00 20 00
    // 00 reads as 0x2000, or 8192, and the other limits follow in the same way.
    auto limits =
        decode_acknowledge(hex("00 00 00 00 00 20 00 00 00 40 00 00 00 00 10 00 05 00 00 00"));
    ASSERT_TRUE(limits);
    EXPECT_EQ(limits->receive_buffer_size, 8192u);
    EXPECT_EQ(limits->send_buffer_size, 16384u);
    EXPECT_EQ(limits->max_message_size, 1048576u);
    EXPECT_EQ(limits->max_chunk_count, 5u);
    // Ends in the middle of the second number, so the decoder must give an error and not a
    // half-filled result.
    EXPECT_EQ(decode_acknowledge(hex("00 00 00 00 00 20")).error(), status::bad_decoding_error);
}

TEST(TransportErrorMessage, GivesStatusAndReason) {
    // Read from the lowest byte up, the status is 0x80830000; the length 3 and the letters of
    // "bad" follow.
    auto error = decode_error(hex("00 00 83 80 03 00 00 00 62 61 64"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status.name(), "BadTcpEndpointUrlInvalid");
    EXPECT_EQ(error->reason, "bad");
}

// For a refused header only ok counts; the last three fields are not compared.
struct HeaderCase {
    std::string bytes;
    bool ok;
    MessageKind kind;
    char chunk_type;
    std::uint32_t size;
};

TEST(ChunkHeader, KnowsTheMessageKindsAndRejectsTheRest) {
    // The inputs hold the header alone even where the size says 65536, so the decoder must not ask
    // for the rest of the chunk. A size of 8, a header with nothing behind it, is the smallest
    // accepted, and 7 is refused.
    const HeaderCase cases[] = {
        {"41 43 4B 46 1C 00 00 00", true, MessageKind::Acknowledge, 'F', 28},
        {"4D 53 47 43 00 00 01 00", true, MessageKind::Message, 'C', 65536},
        {"4F 50 4E 41 08 00 00 00", true, MessageKind::OpenChannel, 'A', 8},
        {"45 52 52 46 10 00 00 00", true, MessageKind::Error, 'F', 16},
        {"43 4C 4F 46 10 00 00 00", true, MessageKind::CloseChannel, 'F', 16},
        {"58 58 58 46 10 00 00 00", false, {}, 0, 0},  // unknown kind
        {"4D 53 47 58 10 00 00 00", false, {}, 0, 0},  // unknown chunk type
        {"4D 53 47 46 07 00 00 00", false, {}, 0, 0},  // smaller than the header
        {"4D 53 47 46 10 00 00", false, {}, 0, 0},     // cut short
    };
    for (const auto& c : cases) {
        auto header = decode_chunk_header(hex(c.bytes));
        ASSERT_EQ(header.has_value(), c.ok) << c.bytes;
        if (!c.ok) continue;
        EXPECT_EQ(header->kind, c.kind);
        EXPECT_EQ(header->chunk_type, c.chunk_type);
        EXPECT_EQ(header->size, c.size);
    }
}

TEST(SecureChunks, OpenChannelUsesTheAsymmetricHeaderOfPolicyNone) {
    std::vector<std::uint8_t> body{0xAA, 0xBB};
    auto bytes = encode_open_channel_chunk(0, {1, 7}, body);
    // The size 0x51 is 81: 8 bytes of header, 4 of channel id, 4 of URI length, 47 of URI, 8 for
    // two absent byte strings, 8 of sequence header and 2 of body.
    auto expected = hex("4F 50 4E 46 51 00 00 00  00 00 00 00  2F 00 00 00");
    auto uri = test_support::ascii(security_policy_none_uri);
    expected.insert(expected.end(), uri.begin(), uri.end());
    // A length of FF FF FF FF means an absent string: policy None has neither a sender certificate
    // nor a receiver thumbprint to send.
    auto tail = hex("FF FF FF FF FF FF FF FF  01 00 00 00 07 00 00 00  AA BB");
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(to_hex(bytes), to_hex(expected));

    auto chunk =
        decode_secure_chunk(MessageKind::OpenChannel, std::span(bytes).subspan(chunk_header_size));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->security_policy_uri, security_policy_none_uri);
    EXPECT_EQ(chunk->sequence.sequence_number, 1u);
    EXPECT_EQ(chunk->sequence.request_id, 7u);
    EXPECT_EQ(to_hex(chunk->body), "AA BB");
}

TEST(SecureChunks, MessageCarriesChannelTokenAndSequence) {
    std::vector<std::uint8_t> body{0x01};
    auto bytes = encode_symmetric_chunk(MessageKind::Message, 5, 6, {7, 8}, body);
    // The size 0x19 is 25: header 8, channel and token ids 8, sequence header 8, body 1. Four
    // different ids make a swapped pair visible.
    EXPECT_EQ(to_hex(bytes),
              "4D 53 47 46 19 00 00 00 05 00 00 00 06 00 00 00 07 00 00 00 08 00 00 00 01");
    auto close = encode_symmetric_chunk(MessageKind::CloseChannel, 5, 6, {7, 8}, {});
    EXPECT_EQ(to_hex(std::span(close).first(4)), "43 4C 4F 46");

    auto chunk =
        decode_secure_chunk(MessageKind::Message, std::span(bytes).subspan(chunk_header_size));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->channel_id, 5u);
    EXPECT_EQ(chunk->token_id, 6u);
    EXPECT_EQ(chunk->sequence.request_id, 8u);
    EXPECT_EQ(to_hex(chunk->body), "01");

    // Channel and token ids are complete, but the sequence number breaks off after two of its four
    // bytes.
    EXPECT_FALSE(decode_secure_chunk(MessageKind::Message, hex("05 00 00 00 06 00 00 00 07 00")));
}

}  // namespace
}  // namespace zq_opcua::ua

namespace zq_opcua::ua {
namespace {

struct PaddingCase {
    std::string padded;
    bool extra_byte;
    std::string content;  // "refused" when the padding is not well formed
};

// The size byte gives the count n, the n bytes before it must repeat it, and n + 1 bytes are
// removed: AA 02 02 02 leaves AA. With the extra byte the count's high part comes last and goes
// too, so AA 01 01 00 also leaves AA. Content may be empty, as in 02 02 02.
TEST(Padding, IsStrippedOnlyWhenWellFormed) {
    const PaddingCase cases[] = {
        {"AA BB 00", false, "AA BB"},
        {"AA 02 02 02", false, "AA"},
        {"02 02 02", false, ""},
        {"AA 02 01 02", false, "refused"},  // a padding byte of another value
        {"02 02", false, "refused"},        // shorter than it claims
        {"", false, "refused"},
        {"AA 01 01 00", true, "AA"},  // count 1, high byte 0
        {"AA BB 00 00", true, "AA BB"},
        {"00 01", true, "refused"},  // 256 bytes claimed
        {"AA", true, "refused"},
    };
    for (const auto& c : cases) {
        auto padded = hex(c.padded);
        auto stripped = strip_padding(padded, c.extra_byte);
        if (c.content == "refused") {
            ASSERT_FALSE(stripped) << c.padded;
            // All malformed paddings give one and the same status, whatever is wrong with them.
            EXPECT_EQ(stripped.error(), status::bad_security_checks_failed);
        } else {
            ASSERT_TRUE(stripped) << c.padded;
            EXPECT_EQ(to_hex(*stripped), c.content) << c.padded;
        }
    }
}

TEST(Padding, BytesOfALongPaddingCarryTheHighByteLast) {
    // 300 is 0x012C. The result is the size byte 0x2C, 300 padding bytes of the same value and the
    // high byte 1, which makes 302.
    auto padding = padding_bytes(300, true);
    ASSERT_EQ(padding.size(), 302u);
    EXPECT_EQ(padding.front(), 300 & 0xFF);
    EXPECT_EQ(padding.back(), 1);
    std::vector<std::uint8_t> padded{0xAA};
    padded.insert(padded.end(), padding.begin(), padding.end());
    EXPECT_EQ(to_hex(*strip_padding(padded, true)), "AA");
}

}  // namespace
}  // namespace zq_opcua::ua
