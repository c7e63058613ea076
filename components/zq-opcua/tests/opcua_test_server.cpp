#include "opcua_test_server.hpp"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zq_opcua::testing {
namespace {

const std::filesystem::path script =
    std::filesystem::path(TANDREL_SOURCE_DIR) / "components/zq-opcua/tests/opcua_test_server.js";

std::filesystem::path unique_folder() {
    auto pattern = (std::filesystem::temp_directory_path() / "zq-opcua-server-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

OpcUaTestServer& OpcUaTestServer::instance() {
    static OpcUaTestServer server;
    return server;
}

OpcUaTestServer::OpcUaTestServer() : folder_(unique_folder()) {
    try {
        start();
    } catch (...) {
        stop();
        throw;
    }
}

void OpcUaTestServer::start() {
    auto ports_file = folder_ / "ports";
    auto log_file = folder_ / "server.log";
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string pki = (folder_ / "pki").string();
    std::string ports = ports_file.string();
    std::string script_path = script.string();
    // Basic128Rsa15 decrypts with PKCS#1 v1.5 padding, which node refuses unless told otherwise.
    char* argv[] = {const_cast<char*>("node"),
                    const_cast<char*>("--security-revert=CVE-2023-46809"),
                    script_path.data(),
                    pki.data(),
                    ports.data(),
                    nullptr};
    // A home of its own, so that nothing the server keeps per user is shared between the
    // servers of tests that run at the same time.
    std::vector<std::string> variables{"HOME=" + folder_.string()};
    for (char** variable = environ; *variable; ++variable) {
        if (!std::string_view(*variable).starts_with("HOME=")) variables.emplace_back(*variable);
    }
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    int spawned = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    stdin_fd_ = input[1];
    if (spawned != 0) throw std::runtime_error("cannot start node");

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(ports_file)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            std::ifstream log(log_file);
            std::string text((std::istreambuf_iterator<char>(log)), {});
            throw std::runtime_error("the OPC UA test server ended: " + text);
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the OPC UA test server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(ports_file);
    unsigned port = 0, stall_port = 0, drop_port = 0, tap_port = 0, tamper_port = 0,
             replay_port = 0, record_port = 0;
    in >> port >> stall_port >> drop_port >> tap_port >> tamper_port >> replay_port >> record_port;
    port_ = static_cast<std::uint16_t>(port);
    stall_port_ = static_cast<std::uint16_t>(stall_port);
    drop_port_ = static_cast<std::uint16_t>(drop_port);
    tap_port_ = static_cast<std::uint16_t>(tap_port);
    tamper_port_ = static_cast<std::uint16_t>(tamper_port);
    replay_port_ = static_cast<std::uint16_t>(replay_port);
    record_port_ = static_cast<std::uint16_t>(record_port);
}

OpcUaTestServer::~OpcUaTestServer() {
    stop();
}

void OpcUaTestServer::stop() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

namespace {
std::string url_of(std::uint16_t port) {
    return "opc.tcp://127.0.0.1:" + std::to_string(port) + "/";
}
}  // namespace

std::string OpcUaTestServer::endpoint_url() const {
    return url_of(port_);
}
std::string OpcUaTestServer::stalling_endpoint_url() const {
    return url_of(stall_port_);
}
std::string OpcUaTestServer::dropping_endpoint_url() const {
    return url_of(drop_port_);
}
std::string OpcUaTestServer::tapping_endpoint_url() const {
    return url_of(tap_port_);
}
std::string OpcUaTestServer::tampering_endpoint_url() const {
    return url_of(tamper_port_);
}
std::string OpcUaTestServer::replaying_endpoint_url() const {
    return url_of(replay_port_);
}
std::string OpcUaTestServer::recording_endpoint_url() const {
    return url_of(record_port_);
}

std::vector<OpcUaTestServer::WireBlock> OpcUaTestServer::recorded_wire() const {
    std::vector<WireBlock> blocks;
    std::ifstream in(folder_ / "ports.wire");
    std::string from, hex;
    while (in >> from >> hex) {
        WireBlock block{from == "C", {}};
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            block.bytes.push_back(
                static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        blocks.push_back(std::move(block));
    }
    return blocks;
}

}  // namespace zq_opcua::testing
