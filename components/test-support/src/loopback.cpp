#include "test_support/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

// The zeroed address asks for port 0, which lets the system choose; getsockname then overwrites it
// with the port really bound.
LoopbackSocket::LoopbackSocket(Mode mode, int backlog) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        (mode == Mode::listening && ::listen(fd_, backlog) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // The destructor does not run for an object whose constructor throws.
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("cannot open a loopback port");
    }
    port_ = ntohs(address.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
    ::close(fd_);
}

std::string LoopbackSocket::http_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

int LoopbackSocket::accept(int wait_ms) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, wait_ms) != 1) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

// A zero timeout makes poll only look; the connection stays queued for accept().
bool LoopbackSocket::has_pending_connection() const {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

std::uint16_t free_port() {
    // The temporary socket closes at the end of this statement, after its port has been read.
    return LoopbackSocket(LoopbackSocket::Mode::refusing).port();
}

int connect_to_loopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

// The probe is a real connection, so the listener sees a client that connects and leaves at once.
bool accepts_connections(std::uint16_t port) {
    const int fd = connect_to_loopback(port);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

}  // namespace test_support
