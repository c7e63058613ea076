#pragma once
// TCP sockets on 127.0.0.1 with a port the system picks, for peers that tests play.

#include <cstdint>
#include <string>

namespace test_support {

// A socket bound to a fresh loopback port. Listening, it accepts connections (the kernel completes
// them even when nobody calls accept); refusing, it is bound but not listening, so every
// connection to it is refused for as long as the object lives.
class LoopbackSocket {
  public:
    enum class Mode { refusing, listening };

    explicit LoopbackSocket(Mode mode = Mode::listening, int backlog = 16);
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }
    // "http://127.0.0.1:{port}"
    std::string http_url() const;
    // The next connection's socket, or -1 when none came within `wait_ms`.
    int accept(int wait_ms = 20'000);
    // Whether a connection came in and waits to be accepted.
    bool has_pending_connection() const;

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A loopback port nobody listens on (bound, then released): connecting to it is refused until
// some other program takes it, and a server of the test's own may take it.
std::uint16_t free_port();

// A client socket connected to the loopback port, or -1 when the connection failed.
int connect_to_loopback(std::uint16_t port);

// Whether something accepts connections on the loopback port right now.
bool accepts_connections(std::uint16_t port);

}  // namespace test_support
