#include "modbus_test_server.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zq_modbus::test_peers {
namespace {

const char* const server_script = TANDREL_SOURCE_DIR "/components/zq-modbus/tests/modbus_server.py";

std::filesystem::path make_temp_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zq-modbus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temp directory");
    return pattern;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ModbusTestServer::ModbusTestServer() : directory_(make_temp_directory()) {
    std::string port_file = (directory_ / "port").string();
    std::string log_file = (directory_ / "requests.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
        ::execl("/usr/bin/python3", "python3", server_script, port_file.c_str(), log_file.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid_ < 0) throw std::runtime_error("cannot fork the Modbus test server");

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(port_file)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the Modbus test server ended before listening");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the Modbus test server did not start listening");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    port_ = static_cast<std::uint16_t>(std::stoi(read_file(port_file)));
}

ModbusTestServer::~ModbusTestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::vector<std::string> ModbusTestServer::take_log() {
    std::string text = read_file(directory_ / "requests.log");
    std::vector<std::string> lines;
    std::size_t complete = text.rfind('\n');
    if (complete == std::string::npos || complete + 1 <= log_consumed_) return lines;
    std::istringstream fresh(text.substr(log_consumed_, complete + 1 - log_consumed_));
    for (std::string line; std::getline(fresh, line);) lines.push_back(line);
    log_consumed_ = complete + 1;
    return lines;
}

LoopbackPort::LoopbackPort(bool listen) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        (listen && ::listen(fd_, 16) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("cannot open a loopback port");
    }
    port_ = ntohs(address.sin_port);
}

LoopbackPort::~LoopbackPort() {
    ::close(fd_);
}

bool LoopbackPort::has_pending_connection() const {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

}  // namespace zq_modbus::test_peers
