// The secure channel against scripted peers that misbehave in the ways a real server might.
#include "zq_opcua/ua/secure_channel.hpp"

#include "zq_opcua/ua/binary_writer.hpp"

#include <gtest/gtest.h>
#include <test_support/loopback_peer.hpp>

namespace zq_opcua::ua {
namespace {

using namespace std::chrono_literals;
using test_support::Bytes;
using test_support::LoopbackPeer;
using test_support::PeerConnection;

// The scripted server hands this id out in `open_channel` and puts it on every later chunk.
constexpr std::uint32_t channel_id = 9;

struct Chunk {
    ChunkHeader header;
    Bytes bytes;  // after the header
};

// Reads the header first, because only its size field tells how much follows. That size counts the
// header as well: a chunk of size 11 with an 8-byte header has 3 bytes left to read. A header that
// cannot be decoded gives an empty chunk.
Chunk read_chunk(PeerConnection& peer) {
    auto head = peer.read(chunk_header_size);
    auto header = decode_chunk_header(head);
    if (!header) return {};
    return {*header, peer.read(header->size - chunk_header_size)};
}

// Builds a chunk by hand, so that tests can also send types the encoder would not produce. `tag`
// must have three letters, which with the type byte and the 4-byte size make up the 8-byte header.
Bytes chunk(std::string_view tag, char chunk_type, std::span<const std::uint8_t> body) {
    BinaryWriter out;
    for (char c : tag) out.u8(static_cast<std::uint8_t>(c));
    out.u8(static_cast<std::uint8_t>(chunk_type));
    out.u32(static_cast<std::uint32_t>(chunk_header_size + body.size()));
    out.raw(body);
    return out.take();
}

// The fields are protocol version, receive buffer, send buffer, largest message and largest chunk
// count, where 0 in the last two means no limit. Only the receive buffer varies, for the test that
// makes it too small.
Bytes acknowledge(std::uint32_t receive_buffer_size = 65'536) {
    BinaryWriter body;
    for (std::uint32_t v : {0u, receive_buffer_size, 65'536u, 0u, 0u}) body.u32(v);
    return chunk("ACK", 'F', body.bytes());
}

Bytes transport_error(StatusCode status, std::string_view reason) {
    BinaryWriter body;
    body.status_code(status);
    body.string(reason);
    return chunk("ERR", 'F', body.bytes());
}

// Writes what precedes the fields of any service response. The order is fixed by the binary
// encoding, so a caller adds its own fields only afterwards.
void write_response_header(BinaryWriter& out, std::uint32_t type_id) {
    out.type_id(type_id);
    out.date_time({});
    out.u32(0);   // request handle
    out.u32(0);   // service result Good
    out.u8(0);    // no diagnostics
    out.i32(-1);  // no string table
    out.empty_extension_object();
}

// Answers Hello and OpenSecureChannel as a server with security None does.
void open_channel(PeerConnection& peer) {
    // The Hello is read only to take it off the stream; its content does not matter here.
    read_chunk(peer);
    peer.send(acknowledge());
    auto request = read_chunk(peer);
    // The request id is needed because the answer must carry the same one to be matched to its
    // request.
    auto secure = decode_secure_chunk(MessageKind::OpenChannel, request.bytes);
    BinaryWriter body;
    write_response_header(body, type_ids::open_channel_response);
    for (std::uint32_t v : {0u, channel_id, 1u}) body.u32(v);  // version, channel, token
    body.date_time({});
    // The token's lifetime in milliseconds, far longer than a test runs, so no renewal comes due.
    body.u32(60'000);
    // No server nonce, since security None derives no keys.
    body.null_byte_string();
    peer.send(
        encode_open_channel_chunk(channel_id, {1, secure->sequence.request_id}, body.bytes()));
}

// A Message chunk with sequence number `sequence` for `request_id` with a body of `size` bytes of
// 0xAB. The OpenSecureChannel answer had sequence number 1.
Bytes message(std::uint32_t sequence, std::uint32_t request_id, char chunk_type,
              std::size_t size = 4) {
    // Token 1 is the one `open_channel` issued.
    auto bytes = encode_symmetric_chunk(MessageKind::Message, channel_id, 1, {sequence, request_id},
                                        Bytes(size, 0xAB));
    // The fourth header byte is the chunk type: `C` for more to come, `F` for final, `A` for
    // aborted. It can be changed after encoding because under security None no signature covers
    // the header.
    bytes[3] = static_cast<std::uint8_t>(chunk_type);
    return bytes;
}

std::expected<SecureChannel, UaError> open(const LoopbackPeer& peer) {
    return SecureChannel::open("opc.tcp://127.0.0.1:" + std::to_string(peer.port()) + "/", 60'000,
                               Clock::now() + 5s);
}

// One way for a handshake to fail: what the peer does, and the status name and detail text the
// client must report.
struct HandshakeCase {
    std::string name;
    LoopbackPeer::Script script;
    std::string status;
    std::string detail;
};

// Each script plays the server for one connection and first reads the client's Hello. The rows
// cover a refusal, an unusable answer and a plain close, and all must come back as an error from
// `open`.
TEST(SecureChannelOpen, RefusalsAndMalformedAnswersFailWithAClearError) {
    const HandshakeCase cases[] = {
        {"error instead of acknowledge",
         [](PeerConnection& peer) {
             read_chunk(peer);
             // The detail expected below joins the name of this status code with the reason the
             // server sent.
             peer.send(transport_error(StatusCode{0x80830000u}, "no such endpoint"));
         },
         "BadTcpEndpointUrlInvalid", "BadTcpEndpointUrlInvalid: no such endpoint"},
        {"tiny receive buffer",
         [](PeerConnection& peer) {
             read_chunk(peer);
             peer.send(acknowledge(1024));
         },
         "BadTcpMessageTooLarge", "the server's receive buffer is too small"},
        {"unknown message type",
         [](PeerConnection& peer) {
             read_chunk(peer);
             peer.send(chunk("XYZ", 'F', Bytes(4)));
         },
         "BadTcpMessageTypeInvalid", "malformed chunk header"},
        {"chunk larger than our buffer",
         [](PeerConnection& peer) {
             read_chunk(peer);
             // A header alone, announcing 0x00100000 (1,048,576) bytes in little-endian order. No
             // body follows, so the client has to refuse on the size field before it tries to read
             // the rest.
             peer.send(Bytes{'A', 'C', 'K', 'F', 0x00, 0x00, 0x10, 0x00});
         },
         "BadTcpMessageTooLarge", "chunk larger than our buffer"},
        {"connection closed", [](PeerConnection& peer) { read_chunk(peer); }, "BadConnectionClosed",
         "Read failed: connection closed by peer"},
    };
    for (const auto& c : cases) {
        LoopbackPeer peer(c.script);
        auto channel = open(peer);
        ASSERT_FALSE(channel) << c.name;
        EXPECT_EQ(channel.error().status.name(), c.status) << c.name;
        EXPECT_EQ(channel.error().detail, c.detail) << c.name;
        peer.join();
    }
}

// The answer comes as 3 bytes and then 2, so the joined reply is 5 bytes of 0xAB. The chunk for
// the other request is dropped from the reply, yet it uses up sequence number 2, which is why the
// real answer starts at 3.
TEST(SecureChannelExchange, AnswersInSeveralChunksAreJoinedAndStaleOnesSkipped) {
    LoopbackPeer peer([](PeerConnection& peer) {
        open_channel(peer);
        auto request = read_chunk(peer);
        auto secure = decode_secure_chunk(MessageKind::Message, request.bytes);
        auto id = secure->sequence.request_id;
        peer.send(message(2, id + 100, 'F'));  // for a request nobody waits for
        peer.send(message(3, id, 'C', 3));
        peer.send(message(4, id, 'F', 2));
        // Keeps the connection open until the client is done, so the client does not meet a close
        // while it is still reading.
        peer.wait_closed();
    });
    auto channel = open(peer);
    ASSERT_TRUE(channel) << channel.error().text();
    EXPECT_EQ(channel->token().channel_id, channel_id);
    auto reply = channel->exchange(Bytes{1, 2, 3}, Clock::now() + 5s);
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(*reply, Bytes(5, 0xAB));
}

// A chunk sent again (a replay) or one gone missing breaks the channel at once.
TEST(SecureChannelExchange, AChunkOutOfSequenceBreaksTheChannel) {
    // After the chunk numbered 2 the client expects 3. The values stand for a repeat (2), an older
    // number (1) and a gap (4).
    for (std::uint32_t wrong : {2u, 1u, 4u}) {
        LoopbackPeer peer([wrong](PeerConnection& peer) {
            open_channel(peer);
            auto request = read_chunk(peer);
            auto id = decode_secure_chunk(MessageKind::Message, request.bytes)->sequence.request_id;
            // Sent as `C`, so the exchange is still waiting for the rest when the wrong number
            // arrives.
            peer.send(message(2, id, 'C'));
            peer.send(message(wrong, id, 'F'));
            peer.wait_closed();
        });
        auto channel = open(peer);
        ASSERT_TRUE(channel) << channel.error().text();
        auto reply = channel->exchange(Bytes{1}, Clock::now() + 5s);
        ASSERT_FALSE(reply) << wrong;
        EXPECT_EQ(reply.error().status.name(), "BadSequenceNumberInvalid") << wrong;
        // The failure lasts: a second exchange reports a closed connection and not the sequence
        // error again.
        auto later = channel->exchange(Bytes{1}, Clock::now() + 5s);
        ASSERT_FALSE(later);
        EXPECT_EQ(later.error().status.name(), "BadConnectionClosed");
    }
}

// An aborting chunk carries a status and a reason in place of a piece of the answer. The exchange
// must fail with the server's own status, and the channel cannot be used afterwards.
TEST(SecureChannelExchange, AnAbortedAnswerBreaksTheChannel) {
    LoopbackPeer peer([](PeerConnection& peer) {
        open_channel(peer);
        auto request = read_chunk(peer);
        auto secure = decode_secure_chunk(MessageKind::Message, request.bytes);
        BinaryWriter reason;
        reason.status_code(StatusCode{0x80B90000u});  // BadResponseTooLarge
        reason.string("too much");
        // Sequence number 2 is the correct next one, so the failure comes from the abort and not
        // from the numbering.
        auto aborted = encode_symmetric_chunk(MessageKind::Message, channel_id, 1,
                                              {2, secure->sequence.request_id}, reason.bytes());
        aborted[3] = 'A';
        peer.send(aborted);
        peer.wait_closed();
    });
    auto channel = open(peer);
    ASSERT_TRUE(channel) << channel.error().text();
    auto reply = channel->exchange(Bytes{1}, Clock::now() + 5s);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().status.name(), "BadResponseTooLarge");
    auto later = channel->exchange(Bytes{1}, Clock::now() + 5s);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().status.name(), "BadConnectionClosed");
}

// The script opens the channel and then neither reads nor answers, so only the deadline can end
// the exchange. It is 200 ms here to keep the test short, while opening has its own limit of 5
// seconds.
TEST(SecureChannelExchange, ASilentServerEndsTheExchangeAtTheDeadline) {
    LoopbackPeer peer([](PeerConnection& peer) {
        open_channel(peer);
        peer.wait_closed();
    });
    auto channel = open(peer);
    ASSERT_TRUE(channel) << channel.error().text();
    auto reply = channel->exchange(Bytes{1}, Clock::now() + 200ms);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().status.name(), "BadTimeout");
}

}  // namespace
}  // namespace zq_opcua::ua
