/*
 * Runs name lookup, connect, read and write over TCP against absolute deadlines. Sockets are
 * non-blocking: each step tries its system call first and, when the kernel has nothing to give or
 * take, sleeps in `wait_for` until the descriptor is ready or the deadline passes. Name lookup
 * cannot be interrupted that way, so it runs on a detached thread that shares its result with the
 * waiting caller. A `TcpStream` owns one descriptor, and -1 marks a stream that was closed or
 * moved from.
 */
#include "zq_protocol/tcp_stream.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zq_protocol::tcp {
namespace {

std::string os_text(int error) {
    return std::strerror(error);
}

// Milliseconds left until the deadline, rounded up so that poll never wakes early; 0 once passed.
int remaining_ms(Deadline deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // `poll` takes an int, so longer waits are cut to 1,000,000,000 ms, about 11.5 days;
    // `wait_for` then polls again.
    return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

// Waits for the events on fd; false when the deadline passed first.
bool wait_for(int fd, short events, Deadline deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, remaining_ms(deadline));
        // An error or hang-up also counts as ready, so true means "try the call now", not that it
        // will succeed.
        if (ready > 0) return true;
        if (ready == 0) {
            // A zero from `poll` is not proof that the deadline passed, since the wait may have
            // been capped; the clock decides.
            if (Clock::now() >= deadline) return false;
            continue;
        }
        if (errno != EINTR) return true;  // let the following call report the error
    }
}

// `length` must not exceed `sockaddr_storage`, which is large enough for IPv4 and IPv6 addresses.
Endpoint endpoint_from(const sockaddr* address, socklen_t length) {
    Endpoint endpoint;
    std::memcpy(&endpoint.storage, address, length);
    endpoint.length = length;
    return endpoint;
}

// Takes IPv6 literals without brackets, such as "::1", because the port comes separately;
// `parse_socket_address` needs the brackets.
std::optional<Endpoint> numeric_endpoint(const std::string& host, std::uint16_t port) {
    sockaddr_in v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        return endpoint_from(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
    }
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        return endpoint_from(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
    }
    return std::nullopt;
}

// The resolver's answer, shared with its thread so that the thread may outlive an abandoned wait.
struct Lookup {
    // Guards the fields below, which the lookup thread fills and `resolve` reads.
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    // A `getaddrinfo` code, not an errno value, so its text comes from `gai_strerror`.
    int status = 0;
    std::vector<Endpoint> endpoints;
};

// Runs on the detached thread. The references bind to copies that `std::thread` made of the
// arguments, so they stay valid after `resolve` has returned.
void run_lookup(const std::shared_ptr<Lookup>& lookup, const std::string& host,
                std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    std::vector<Endpoint> endpoints;
    for (addrinfo* entry = found; status == 0 && entry; entry = entry->ai_next) {
        endpoints.push_back(endpoint_from(entry->ai_addr, entry->ai_addrlen));
    }
    if (found) ::freeaddrinfo(found);
    // Locked only after the slow lookup: `wait_until` must retake this mutex before it can return,
    // so holding it during `getaddrinfo` would keep the caller past its deadline.
    std::lock_guard lock(lookup->mutex);
    lookup->status = status;
    lookup->endpoints = std::move(endpoints);
    lookup->done = true;
    lookup->done_signal.notify_all();
}

}  // namespace

std::string Endpoint::to_string() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return fmt::format("[{}]:{}", text, ntohs(v6.sin6_port));
    }
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return fmt::format("{}:{}", text, ntohs(v4.sin_port));
}

std::optional<Endpoint> parse_socket_address(std::string_view text) {
    // The last colon separates the port, because IPv6 addresses contain colons themselves:
    // "[::1]:502" splits into "[::1]" and "502".
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    std::string_view port_text = text.substr(colon + 1);
    std::uint16_t port = 0;
    auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The number must fill the whole text and fit 16 bits: "65536" is out of range, "+5" does not
    // parse, and "5x" stops before the end.
    if (port_text.empty() || error != std::errc{} || end != port_text.data() + port_text.size()) {
        return std::nullopt;
    }
    bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) {
        host = host.substr(1, host.size() - 2);
        sockaddr_in6 v6{};
        // `inet_pton` needs a terminated string, which a view into the middle of `text` is not.
        if (::inet_pton(AF_INET6, std::string(host).c_str(), &v6.sin6_addr) != 1) {
            return std::nullopt;
        }
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        return endpoint_from(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
    }
    sockaddr_in v4{};
    if (::inet_pton(AF_INET, std::string(host).c_str(), &v4.sin_addr) != 1) return std::nullopt;
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return endpoint_from(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
}

std::expected<std::vector<Endpoint>, ProtocolError> resolve(const std::string& host,
                                                            std::uint16_t port, Deadline deadline) {
    if (auto numeric = numeric_endpoint(host, port)) return std::vector<Endpoint>{*numeric};

    auto lookup = std::make_shared<Lookup>();
    std::thread(run_lookup, lookup, host, port).detach();
    std::unique_lock lock(lookup->mutex);
    // The predicate covers an answer that came before the wait began as well as spurious wake-ups.
    if (!lookup->done_signal.wait_until(lock, deadline, [&] { return lookup->done; })) {
        return std::unexpected(
            ProtocolError::timeout(fmt::format("resolving '{}' took too long", host)));
    }
    if (lookup->status != 0) {
        return std::unexpected(ProtocolError::connection_failed(
            fmt::format("failed to resolve '{}': {}", host, ::gai_strerror(lookup->status))));
    }
    if (lookup->endpoints.empty()) {
        return std::unexpected(ProtocolError::connection_failed(
            fmt::format("failed to resolve '{}': no addresses", host)));
    }
    // Once `done` is set the lookup thread no longer touches the endpoints, so they can be moved
    // out.
    return std::move(lookup->endpoints);
}

std::expected<TcpStream, ProtocolError> TcpStream::connect(const std::string& host,
                                                           std::uint16_t port, Deadline deadline) {
    auto endpoints = resolve(host, port, deadline);
    if (!endpoints) return std::unexpected(endpoints.error());
    std::expected<TcpStream, ProtocolError> last =
        std::unexpected(ProtocolError::connection_failed(os_text(ETIMEDOUT)));
    // The addresses share one deadline, and when none accepts, the caller gets the error of the
    // last one tried.
    for (const auto& endpoint : *endpoints) {
        last = connect(endpoint, deadline);
        if (last) break;
    }
    return last;
}

std::expected<TcpStream, ProtocolError> TcpStream::connect(const Endpoint& endpoint,
                                                           Deadline deadline) {
    int fd = ::socket(endpoint.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(ProtocolError::connection_failed(os_text(errno)));
    // The stream owns the descriptor from here, so each early return below closes it.
    TcpStream stream(fd);

    if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.storage), endpoint.length) != 0) {
        // After EINTR the handshake goes on in the background just as with EINPROGRESS, so both
        // wait for its outcome instead of calling `connect` again.
        if (errno != EINPROGRESS && errno != EINTR) {
            return std::unexpected(ProtocolError::connection_failed(os_text(errno)));
        }
        if (!wait_for(fd, POLLOUT, deadline)) {
            return std::unexpected(ProtocolError::connection_failed(os_text(ETIMEDOUT)));
        }
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error != 0) return std::unexpected(ProtocolError::connection_failed(os_text(error)));
    }
    // Requests are small and answered one at a time: send each at once.
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return stream;
}

TcpStream::TcpStream(TcpStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    // Without this check a self-move would close the descriptor and leave the stream at -1.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TcpStream::~TcpStream() {
    close();
}

void TcpStream::close() {
    // The field becomes -1 as the descriptor is closed, so a later `close()`, such as the
    // destructor's after `shutdown()`, does nothing.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::expected<void, ProtocolError> TcpStream::read_exact(std::span<std::uint8_t> buffer,
                                                         Deadline deadline) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // The deadline covers the whole buffer and does not restart with each piece.
        auto got = read_some(buffer.subspan(filled), deadline);
        if (!got) return std::unexpected(got.error());
        filled += *got;
    }
    return {};
}

std::expected<std::size_t, ProtocolError> TcpStream::read_some(std::span<std::uint8_t> buffer,
                                                               Deadline deadline) {
    // `recv` with a zero length may return 0, which would read as the peer closing.
    if (buffer.empty()) return 0;
    for (;;) {
        if (fd_ < 0) return std::unexpected(ProtocolError::not_connected());
        // Reading comes before waiting, so bytes that have already arrived are returned even if
        // the deadline has passed.
        ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (got > 0) return static_cast<std::size_t>(got);
        if (got == 0) {
            return std::unexpected(ProtocolError::read_failed("connection closed by peer"));
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return std::unexpected(ProtocolError::read_failed(os_text(errno)));
        }
        if (!wait_for(fd_, POLLIN, deadline)) {
            return std::unexpected(ProtocolError::timeout("read timed out"));
        }
    }
}

std::expected<void, ProtocolError> TcpStream::write_all(std::span<const std::uint8_t> bytes,
                                                        Deadline deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (fd_ < 0) return std::unexpected(ProtocolError::not_connected());
        // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error instead of a
        // SIGPIPE that would by default end the process. The kernel may take only part of the
        // bytes, hence the loop.
        ssize_t put = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put >= 0) {
            sent += static_cast<std::size_t>(put);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return std::unexpected(ProtocolError::write_failed(os_text(errno)));
        }
        if (!wait_for(fd_, POLLOUT, deadline)) {
            // Bytes the kernel already took stay sent, and the error does not say how many.
            return std::unexpected(ProtocolError::timeout("write timed out"));
        }
    }
    return {};
}

std::expected<void, ProtocolError> TcpStream::shutdown() {
    if (fd_ < 0) return std::unexpected(ProtocolError::not_connected());
    int result = ::shutdown(fd_, SHUT_RDWR);
    // Saved first, because closing the socket may overwrite errno.
    int error = errno;
    close();
    if (result != 0) return std::unexpected(ProtocolError::write_failed(os_text(error)));
    return {};
}

}  // namespace zq_protocol::tcp
