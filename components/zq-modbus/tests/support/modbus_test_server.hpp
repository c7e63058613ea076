#pragma once
// The Modbus clients' real peer: the pymodbus server of modbus_server.py, with a known register
// map and a log of the requests it saw.

#include <test_support/child_process.hpp>
#include <test_support/temp_dir.hpp>

#include <cstdint>
#include <memory>
#include <string>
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
    test_support::TempDir directory_{"zq-modbus"};
    std::unique_ptr<test_support::ChildProcess> server_;
    std::uint16_t port_ = 0;
    std::size_t log_consumed_ = 0;
};

}  // namespace zq_modbus::test_peers
