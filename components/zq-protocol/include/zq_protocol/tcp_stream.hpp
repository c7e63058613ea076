#pragma once
// Blocking TCP stream for the byte-level protocol clients, where every step ends by a deadline.
//
// Usage:
//     using namespace zq_protocol::tcp;
//     auto stream = TcpStream::connect(host, port, deadline_in(std::chrono::seconds(5)));
//     if (!stream) return std::unexpected(stream.error());          // ConnectionFailed / Timeout
//     auto deadline = deadline_in(request_timeout);
//     if (auto sent = stream->write_all(frame, deadline); !sent) ...  // WriteFailed / Timeout
//     std::array<std::uint8_t, 7> header{};
//     if (auto got = stream->read_exact(header, deadline); !got) ...  // ReadFailed / Timeout
//     stream->shutdown();                                             // never blocks
//
// Errors (all `ProtocolError`):
//   - name not resolvable: ConnectionFailed "failed to resolve '{host}': {resolver text}";
//     resolver slower than the deadline: Timeout "resolving '{host}' took too long";
//   - connect refused/unreachable: ConnectionFailed with the OS text ("Connection refused");
//     connect past its deadline: ConnectionFailed "Connection timed out" (what the OS says when
//     its own, much longer, connect timer runs out);
//   - read_exact, read_some: Timeout "read timed out", ReadFailed "connection closed by peer"
//     or the OS text;
//   - write_all:  Timeout "write timed out", WriteFailed with the OS text;
//   - any step on a stream that was shut down or moved from: NotConnected.
// A read or write that timed out leaves the stream usable, but a reply may still arrive later:
// protocols that send requests after a time-out must tell stale replies from fresh ones.
// The stream is movable, not copyable, and closes its socket when destroyed. It is not
// internally synchronised: one caller at a time.

#include "zq_protocol/error.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

namespace zq_protocol::tcp {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline deadline_in(Clock::duration duration) {
    return Clock::now() + duration;
}

// A numeric IPv4 or IPv6 address with its port.
struct Endpoint {
    sockaddr_storage storage{};
    socklen_t length = 0;

    // "127.0.0.1:502", "[::1]:502"
    std::string to_string() const;
};

// Parses a numeric socket address: an IPv4 literal or an IPv6 literal in brackets, then ':' and a
// decimal port. Host names are not accepted.
std::optional<Endpoint> parse_socket_address(std::string_view text);

// Numeric hosts are converted at once; names go through the system resolver, which is abandoned
// (not waited for) at the deadline.
std::expected<std::vector<Endpoint>, ProtocolError> resolve(const std::string& host,
                                                            std::uint16_t port, Deadline deadline);

class TcpStream {
  public:
    // Resolves the host and tries its addresses in turn until one accepts or the deadline passes.
    static std::expected<TcpStream, ProtocolError> connect(const std::string& host,
                                                           std::uint16_t port, Deadline deadline);
    static std::expected<TcpStream, ProtocolError> connect(const Endpoint& endpoint,
                                                           Deadline deadline);

    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();

    // Fills the whole buffer, or fails; bytes read before a failure are lost to the caller.
    std::expected<void, ProtocolError> read_exact(std::span<std::uint8_t> buffer,
                                                  Deadline deadline);
    // Reads what has arrived, at least one byte, into the front of the buffer; fails like
    // read_exact. For framings that keep partial frames across a time-out.
    std::expected<std::size_t, ProtocolError> read_some(std::span<std::uint8_t> buffer,
                                                        Deadline deadline);
    std::expected<void, ProtocolError> write_all(std::span<const std::uint8_t> bytes,
                                                 Deadline deadline);
    // Ends both directions and closes the socket; an error of the OS comes back as WriteFailed
    // with its text (the socket is closed all the same). Afterwards every step is NotConnected.
    std::expected<void, ProtocolError> shutdown();

    bool is_open() const { return fd_ >= 0; }

  private:
    explicit TcpStream(int fd) : fd_(fd) {}
    void close();

    int fd_ = -1;
};

}  // namespace zq_protocol::tcp
