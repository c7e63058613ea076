/*
 * Plays the far side of a TCP conversation: one thread accepts clients in turn and hands each to
 * the script as a PeerConnection. Accepting and reading give up after 20 s of silence, so a client
 * that never comes does not keep join() waiting forever.
 */
#include "test_support/loopback_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

namespace {

constexpr int wait_ms = 20'000;

bool wait_readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, wait_ms) == 1;
}

}  // namespace

PeerConnection::~PeerConnection() {
    if (fd_ >= 0) ::close(fd_);
}

Bytes PeerConnection::read(std::size_t size) {
    Bytes out(size);
    std::size_t got = 0;
    while (got < size && wait_readable(fd_)) {
        const ssize_t n = ::recv(fd_, out.data() + got, size - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

void PeerConnection::send(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

bool PeerConnection::wait_closed() {
    std::uint8_t sink[256];
    while (wait_readable(fd_)) {
        if (::recv(fd_, sink, sizeof sink, 0) <= 0) return true;
    }
    return false;
}

void PeerConnection::reset() {
    // Lingering for zero seconds makes close drop unsent data and send a reset rather than a
    // normal end.
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd_);
    fd_ = -1;
}

LoopbackPeer::LoopbackPeer(Script script, int connections) {
    thread_ = std::thread([this, script = std::move(script), connections] {
        for (int i = 0; i < connections; ++i) {
            const int fd = listener_.accept(wait_ms);
            if (fd < 0) return;
            // Destroyed at the end of each round, so this client is disconnected before the next
            // is accepted.
            PeerConnection connection(fd);
            script(connection);
        }
    });
}

LoopbackPeer::~LoopbackPeer() {
    // The thread uses listener_, so it must end before the members are destroyed.
    join();
}

void LoopbackPeer::join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace test_support
