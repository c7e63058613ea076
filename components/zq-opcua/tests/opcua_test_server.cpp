/*
 * Runs the test server script under node as a child process and turns the ports it reports into
 * endpoint URLs. The first call of `instance()` constructs the one object, whose constructor
 * starts the child, waits for the ports file and reads seven port numbers from it. The ports file,
 * the log, the server's home and the wire recording all live in the object's temporary folder.
 * Stopping is shared by the destructor and by a constructor that fails.
 */
#include "opcua_test_server.hpp"

#include <test_support/hex.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace zq_opcua::testing {

using namespace std::chrono_literals;
namespace {

const std::filesystem::path script =
    std::filesystem::path(TANDREL_SOURCE_DIR) / "components/zq-opcua/tests/opcua_test_server.js";

}  // namespace

OpcUaTestServer& OpcUaTestServer::instance() {
    // Built on the first call, even if several threads arrive together. If the constructor throws,
    // the object does not count as built and the next call tries again.
    static OpcUaTestServer server;
    return server;
}

OpcUaTestServer::OpcUaTestServer() {
    try {
        start();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so a child that was
        // already started is ended here.
        stop();
        throw;
    }
}

void OpcUaTestServer::start() {
    auto ports_file = folder_.path() / "ports";
    auto log_file = folder_.path() / "server.log";
    // Basic128Rsa15 decrypts with PKCS#1 v1.5 padding, which node refuses unless told otherwise.
    // A home of its own, so that nothing the server keeps per user is shared between the
    // servers of tests that run at the same time.
    server_ = std::make_unique<test_support::ChildProcess>(
        std::vector<std::string>{"node", "--security-revert=CVE-2023-46809", script.string(),
                                 folder_ / "pki", ports_file.string()},
        test_support::ChildOptions{.output_path = log_file.string(),
                                   .input = true,
                                   .environment = {"HOME=" + folder_.path().string()}});

    // Ends early when the child has exited, so a script that crashes at once does not cost the
    // full minute. The checks below then find out which of the outcomes it was.
    test_support::eventually(
        [&] { return std::filesystem::exists(ports_file) || server_->wait(0ms); }, 60s);
    // Tested before the ports file, so that a server that died is reported with its own log.
    if (!server_->running()) {
        throw std::runtime_error("the OPC UA test server ended: " +
                                 test_support::read_bytes(log_file));
    }
    if (!std::filesystem::exists(ports_file)) {
        throw std::runtime_error("the OPC UA test server did not start");
    }
    std::ifstream in(ports_file);
    // The ports are read by position, so this order must match the order in which the script
    // writes them.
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
    // Nothing to do if the child was never created, as when `start()` fails before that point.
    if (!server_) return;
    // Its input ends, then a polite signal; the child process kills what still runs.
    server_->close_input();
    server_->signal(SIGTERM);
    // Gives the server up to five seconds to end by itself before `reset()` destroys the child
    // object.
    server_->wait(5s);
    server_.reset();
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

// Reads the recording from its beginning on each call, so a later result repeats the earlier
// blocks. An entry is a sender mark and hexadecimal digits, where `C` is the client and any other
// mark counts as the server. With no file yet the result is empty.
std::vector<OpcUaTestServer::WireBlock> OpcUaTestServer::recorded_wire() const {
    std::vector<WireBlock> blocks;
    std::ifstream in(folder_.path() / "ports.wire");
    std::string from, digits;
    while (in >> from >> digits) blocks.push_back({from == "C", test_support::hex(digits)});
    return blocks;
}

}  // namespace zq_opcua::testing
