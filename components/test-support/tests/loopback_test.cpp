/*
 * Exercises the loopback helpers over real TCP connections: a listening socket, a refusing one,
 * and a scripted peer. The peer tests act as the client, so each connection must be finished and
 * closed before the peer's script can move on to the next.
 */
#include "test_support/loopback.hpp"

#include "test_support/loopback_peer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using test_support::accepts_connections;
using test_support::Bytes;
using test_support::connect_to_loopback;
using test_support::LoopbackPeer;
using test_support::LoopbackSocket;
using test_support::PeerConnection;

TEST(LoopbackSocket, ListeningAcceptsAndRefusingRefusesWhileItLives) {
    LoopbackSocket listening;
    LoopbackSocket refusing(LoopbackSocket::Mode::refusing);
    EXPECT_NE(listening.port(), refusing.port());
    EXPECT_FALSE(listening.has_pending_connection());
    EXPECT_TRUE(accepts_connections(listening.port()));
    // The probe's connection stays queued on the listening socket until accept() takes it, so it
    // still counts as pending after the probe has returned.
    EXPECT_TRUE(listening.has_pending_connection());
    const int accepted = listening.accept();
    EXPECT_GE(accepted, 0);
    ::close(accepted);
    EXPECT_FALSE(accepts_connections(refusing.port()));
    EXPECT_FALSE(accepts_connections(test_support::free_port()));
    EXPECT_EQ(listening.http_url(), "http://127.0.0.1:" + std::to_string(listening.port()));
}

TEST(LoopbackPeer, RunsItsScriptForEachConnectionInTurn) {
    LoopbackPeer peer(
        [](PeerConnection& connection) {
            const Bytes request = connection.read(3);
            // The request picks the ending: "rst" breaks the connection off, while other bytes are
            // echoed and the script then waits for the client to close.
            if (request == Bytes{'r', 's', 't'}) return connection.reset();
            connection.send(request);
            EXPECT_TRUE(connection.wait_closed());
        },
        2);
    const int echoed = connect_to_loopback(peer.port());
    ASSERT_GE(echoed, 0);
    ASSERT_EQ(::send(echoed, "abc", 3, 0), 3);
    char reply[3] = {};
    // TCP may deliver the three bytes in pieces; MSG_WAITALL waits for all of them.
    EXPECT_EQ(::recv(echoed, reply, sizeof reply, MSG_WAITALL), 3);
    EXPECT_EQ(std::string(reply, 3), "abc");
    ::close(echoed);

    const int reset = connect_to_loopback(peer.port());
    ASSERT_GE(reset, 0);
    ASSERT_EQ(::send(reset, "rst", 3, 0), 3);
    // An orderly close would give 0 here; only a reset gives -1 with ECONNRESET.
    EXPECT_EQ(::recv(reset, reply, sizeof reply, 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
    ::close(reset);
    // The peer was told to expect two connections, and both have been made by now.
    peer.join();
}

}  // namespace
