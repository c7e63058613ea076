/*
 * Plays the remote end of a TCP connection for a test. The constructor binds a loopback port
 * chosen by the kernel, listens, and starts a thread that accepts up to the given number of
 * connections one after another and runs the script on each. The destructor waits for that thread
 * before closing the listener it uses.
 */
#include "loopback_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace wire_testing {

namespace {

// Bounds each wait for data or a connection, not a whole read: every arrival starts the 20 seconds
// anew.
constexpr int wait_ms = 20'000;

bool wait_readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, wait_ms) == 1;
}

int bound_socket(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot bind a loopback socket");
    }
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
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
        // Without MSG_NOSIGNAL, writing to a connection the client has closed could end the test
        // process with SIGPIPE.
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
    // Lingering for zero seconds makes close send a reset instead of an orderly end of stream.
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd_);
    // Keeps the destructor from closing the same descriptor number again.
    fd_ = -1;
}

LoopbackPeer::LoopbackPeer(Script script, int connections) {
    listener_ = bound_socket(port_);
    ::listen(listener_, 8);
    // Listening has already begun, so a client may connect before accept runs. The thread uses
    // `this`, so the object must stay in place until join.
    thread_ = std::thread([this, script = std::move(script), connections] {
        for (int i = 0; i < connections && wait_readable(listener_); ++i) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            PeerConnection connection(fd);
            script(connection);
        }
    });
}

LoopbackPeer::~LoopbackPeer() {
    join();
    ::close(listener_);
}

void LoopbackPeer::join() {
    if (thread_.joinable()) thread_.join();
}

std::uint16_t closed_port() {
    std::uint16_t port = 0;
    ::close(bound_socket(port));
    return port;
}

}  // namespace wire_testing
