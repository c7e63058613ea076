#pragma once
// A loopback TCP port that never speaks HTTP/2: bound but not listening it refuses every
// connection; listening it accepts them (in the kernel) and then stays silent.

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace zq_grpc_test {

class SilentPort {
  public:
    enum class Mode { refusing, listening };

    explicit SilentPort(Mode mode) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (mode == Mode::listening) ::listen(fd_, 8);
        socklen_t length = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
        address_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    }
    ~SilentPort() { ::close(fd_); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    // "http://127.0.0.1:{port}"
    const std::string& address() const { return address_; }

  private:
    int fd_;
    std::string address_;
};

}  // namespace zq_grpc_test
