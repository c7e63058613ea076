/*
 * Runs the Python Modbus server as a child process and exchanges data with it through two files in
 * a temporary directory. The constructor waits for the port file, and take_log reads new lines
 * from the request log.
 */
#include "modbus_test_server.hpp"

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace zq_modbus::test_peers {

using namespace std::chrono_literals;

ModbusTestServer::ModbusTestServer() {
    const std::string port_file = directory_ / "port";
    server_ = std::make_unique<test_support::ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", TANDREL_SOURCE_DIR "/components/zq-modbus/tests/modbus_server.py",
        port_file, directory_ / "requests.log"});
    // The wait also ends when the child exits, so a failed start is reported without using up the
    // 30 seconds.
    const bool listening = test_support::eventually(
        [&] { return std::filesystem::exists(port_file) || server_->wait(0ms); }, 30s);
    if (!server_->running()) {
        throw std::runtime_error("the Modbus test server ended before listening");
    }
    if (!listening) throw std::runtime_error("the Modbus test server did not start listening");
    port_ = static_cast<std::uint16_t>(std::stoi(test_support::read_bytes(port_file)));
}

ModbusTestServer::~ModbusTestServer() = default;

// log_consumed_ is the offset just past the last newline handed out. A line still being written
// has no newline yet and stays for the next call.
std::vector<std::string> ModbusTestServer::take_log() {
    std::string text = test_support::read_bytes(directory_ / "requests.log");
    std::vector<std::string> lines;
    std::size_t complete = text.rfind('\n');
    if (complete == std::string::npos || complete + 1 <= log_consumed_) return lines;
    std::istringstream fresh(text.substr(log_consumed_, complete + 1 - log_consumed_));
    for (std::string line; std::getline(fresh, line);) lines.push_back(line);
    log_consumed_ = complete + 1;
    return lines;
}

}  // namespace zq_modbus::test_peers
