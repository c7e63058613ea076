#pragma once
// Test peers for Modbus clients: the pymodbus server of modbus_server.py (a real server with a
// known register map and a log of the requests it saw) and a listener that never answers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zq_modbus::test_peers {

class ModbusTestServer {
  public:
    // Starts the server and waits until it listens; throws when it cannot be started.
    ModbusTestServer();
    ~ModbusTestServer();
    ModbusTestServer(const ModbusTestServer&) = delete;
    ModbusTestServer& operator=(const ModbusTestServer&) = delete;

    std::uint16_t port() const { return port_; }

    // The log lines written since the previous call: "check FC ADDRESS COUNT" for every request
    // that reached the register map, "set FC ADDRESS VALUE..." for what a write stored. The
    // server logs before it answers, so a request whose answer was received is in the log.
    std::vector<std::string> take_log();

  private:
    std::filesystem::path directory_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::size_t log_consumed_ = 0;
};

// A loopback port of our own: with `listen` it accepts connections (the kernel completes them)
// and never reads or answers; without, connecting to it is refused.
class LoopbackPort {
  public:
    explicit LoopbackPort(bool listen);
    ~LoopbackPort();
    LoopbackPort(const LoopbackPort&) = delete;
    LoopbackPort& operator=(const LoopbackPort&) = delete;

    std::uint16_t port() const { return port_; }
    // Whether a connection came in (and waits to be accepted).
    bool has_pending_connection() const;

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

struct SilentListener : LoopbackPort {
    SilentListener() : LoopbackPort(true) {}
};

struct RefusingPort : LoopbackPort {
    RefusingPort() : LoopbackPort(false) {}
};

}  // namespace zq_modbus::test_peers
