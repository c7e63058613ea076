/*
 * Exercises `TcpStream` over real loopback sockets, with the test playing the peer through raw
 * `send` and `recv` calls. Most tests start from a `Connection`, act on one end and check what the
 * other sees. Steps that should succeed get a generous deadline of seconds, while those meant to
 * time out get milliseconds to keep the run short. The last test needs no socket and covers the
 * address parser alone.
 */
#include "zq_protocol/tcp_stream.hpp"

#include <gtest/gtest.h>
#include <test_support/loopback.hpp>

#include <array>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test_support::LoopbackSocket;
using zq_protocol::ProtocolError;
using zq_protocol::tcp::deadline_in;
using zq_protocol::tcp::parse_socket_address;
using zq_protocol::tcp::TcpStream;

// A connected pair: our stream and the raw peer socket.
struct Connection {
    LoopbackSocket listener;
    // The members initialise in declaration order, which matters here: the listener must exist
    // before the connect, and the connect finishes in the kernel's queue before `accept` takes the
    // peer.
    TcpStream stream = TcpStream::connect("127.0.0.1", listener.port(), deadline_in(5s)).value();
    int peer = listener.accept();
    ~Connection() { ::close(peer); }
};

TEST(TcpStream, WritesAllAndReadsExactly) {
    Connection connection;
    const std::array<std::uint8_t, 4> request{1, 2, 3, 4};
    ASSERT_TRUE(connection.stream.write_all(request, deadline_in(5s)));
    std::array<std::uint8_t, 4> seen{};
    // MSG_WAITALL keeps the peer reading until all four bytes are there, since TCP may deliver
    // them in pieces.
    ASSERT_EQ(::recv(connection.peer, seen.data(), seen.size(), MSG_WAITALL), 4);
    EXPECT_EQ(seen, request);

    // The reply arrives in two pieces; read_exact joins them.
    ASSERT_EQ(::send(connection.peer, "ab", 2, 0), 2);
    ASSERT_EQ(::send(connection.peer, "cde", 3, 0), 3);
    std::array<std::uint8_t, 5> reply{};
    ASSERT_TRUE(connection.stream.read_exact(reply, deadline_in(5s)));
    EXPECT_EQ(std::string(reply.begin(), reply.end()), "abcde");
}

TEST(TcpStream, ReadSomeReturnsWhatHasArrived) {
    Connection connection;
    ASSERT_EQ(::send(connection.peer, "abc", 3, 0), 3);
    std::array<std::uint8_t, 16> buffer{};
    std::size_t total = 0;
    // One call may return fewer than three bytes, so the loop collects them, and each read
    // continues behind the previous one.
    while (total < 3) {
        auto got = connection.stream.read_some(std::span(buffer).subspan(total), deadline_in(5s));
        ASSERT_TRUE(got);
        total += *got;
    }
    EXPECT_EQ(total, 3u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), "abc");
    // The connection is still open but has nothing to deliver, so this is a time-out and not the
    // end of the stream.
    auto nothing = connection.stream.read_some(buffer, deadline_in(20ms));
    EXPECT_EQ(nothing.error(), ProtocolError::timeout("read timed out"));
}

TEST(TcpStream, ReadPastDeadlineIsATimeoutAndTheStreamStaysUsable) {
    Connection connection;
    std::array<std::uint8_t, 2> reply{};
    auto result = connection.stream.read_exact(reply, deadline_in(50ms));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ProtocolError::timeout("read timed out"));

    ASSERT_EQ(::send(connection.peer, "ok", 2, 0), 2);
    // Reads on the same stream after the time-out, which must not have closed it.
    ASSERT_TRUE(connection.stream.read_exact(reply, deadline_in(5s)));
}

TEST(TcpStream, PeerClosingMidReadIsAReadFailure) {
    Connection connection;
    ASSERT_EQ(::send(connection.peer, "x", 1, 0), 1);
    ::shutdown(connection.peer, SHUT_RDWR);
    std::array<std::uint8_t, 2> reply{};
    // One of two bytes arrives before the end of the stream, so the partial read must fail rather
    // than report a short success.
    auto result = connection.stream.read_exact(reply, deadline_in(5s));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "Read failed: connection closed by peer");
}

TEST(TcpStream, WriteToAPeerThatNeverReadsTimesOut) {
    Connection connection;
    // 64 << 20 is 67,108,864 bytes, meant to be far more than the socket buffers on both ends
    // hold, so the write stalls once they are full.
    std::vector<std::uint8_t> flood(64 << 20, 0x55);
    auto result = connection.stream.write_all(flood, deadline_in(100ms));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ProtocolError::timeout("write timed out"));
}

TEST(TcpStream, ShutdownClosesAndLaterStepsAreNotConnected) {
    Connection connection;
    ASSERT_TRUE(connection.stream.shutdown());
    EXPECT_FALSE(connection.stream.is_open());
    std::array<std::uint8_t, 1> byte{};
    EXPECT_EQ(connection.stream.read_exact(byte, deadline_in(1s)).error(),
              ProtocolError::not_connected());
    EXPECT_EQ(connection.stream.write_all(byte, deadline_in(1s)).error(),
              ProtocolError::not_connected());
    // A second shutdown reports an error too; it does not pass silently.
    EXPECT_EQ(connection.stream.shutdown().error(), ProtocolError::not_connected());
    char peer_sees = 0;
    EXPECT_EQ(::recv(connection.peer, &peer_sees, 1, 0), 0);  // end of stream
}

TEST(TcpStream, RefusedConnectCarriesTheSystemText) {
    LoopbackSocket not_listening(LoopbackSocket::Mode::refusing);
    auto result = TcpStream::connect("127.0.0.1", not_listening.port(), deadline_in(5s));
    ASSERT_FALSE(result);
    // The part behind the prefix is the operating system's text for the error.
    EXPECT_EQ(result.error().to_string(), "Connection failed: Connection refused");
}

TEST(TcpStream, ConnectIsBoundedByItsDeadline) {
    // A listener that never accepts: once its queue is full the kernel drops further handshakes,
    // so the next connect would wait for the system's own (minutes long) timer.
    LoopbackSocket listener(LoopbackSocket::Mode::listening, 0);
    // Keeps the connected streams open, so that they go on occupying the listener's queue.
    std::vector<TcpStream> queued;
    for (;;) {
        auto attempt = TcpStream::connect("127.0.0.1", listener.port(), deadline_in(200ms));
        if (!attempt) {
            EXPECT_EQ(attempt.error().to_string(), "Connection failed: Connection timed out");
            break;
        }
        queued.push_back(std::move(*attempt));
        // Bounds the loop, so a kernel that never stops accepting fails the test instead of
        // hanging it.
        ASSERT_LT(queued.size(), 64u) << "the kernel kept accepting handshakes";
    }
}

TEST(TcpStream, ResolvesHostNames) {
    LoopbackSocket listener;
    auto stream = TcpStream::connect("localhost", listener.port(), deadline_in(5s));
    EXPECT_TRUE(stream) << stream.error().to_string();
}

TEST(TcpStream, MovedFromStreamIsClosed) {
    Connection connection;
    TcpStream moved = std::move(connection.stream);
    EXPECT_TRUE(moved.is_open());
    // The old stream must give up its descriptor, or both destructors would close the same one.
    EXPECT_FALSE(connection.stream.is_open());  // NOLINT(bugprone-use-after-move)
}

TEST(SocketAddress, AcceptsOnlyNumericAddressesWithPort) {
    struct Case {
        const char* text;
        const char* parsed;  // nullptr: rejected
    };
    // Accepted texts must survive the round trip through `Endpoint::to_string()` unchanged. Port 0
    // is allowed, while 65536 is one past the largest 16-bit port.
    const Case cases[] = {
        {"127.0.0.1:502", "127.0.0.1:502"},
        {"[::1]:5020", "[::1]:5020"},
        {"10.0.0.5:0", "10.0.0.5:0"},
        {"localhost:502", nullptr},
        {"::1:502", nullptr},
        {"127.0.0.1", nullptr},
        {"127.0.0.1:", nullptr},
        {"127.0.0.1:65536", nullptr},
        {"127.0.0.1:+5", nullptr},
        {"[127.0.0.1]:502", nullptr},
        {"", nullptr},
    };
    for (const auto& [text, parsed] : cases) {
        auto endpoint = parse_socket_address(text);
        if (parsed) {
            ASSERT_TRUE(endpoint) << text;
            EXPECT_EQ(endpoint->to_string(), parsed);
        } else {
            EXPECT_FALSE(endpoint) << text;
        }
    }
}

}  // namespace
