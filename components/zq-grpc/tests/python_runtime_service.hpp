#pragma once
// runtime_service.py (grpcio) as a child process: the independent peer of the client tests.

#include <test_support/child_process.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace zq_grpc_test {

struct PythonCall {
    std::string method;       // short name, "Start"
    std::string request_hex;  // "0A 01 78", empty for no bytes
    std::string peer;
};

class PythonRuntimeService {
  public:
    // Starts the service with its JSON script and waits for its port; port() is 0 on failure.
    explicit PythonRuntimeService(const std::string& script_json);
    ~PythonRuntimeService();
    PythonRuntimeService(const PythonRuntimeService&) = delete;
    PythonRuntimeService& operator=(const PythonRuntimeService&) = delete;

    int port() const { return port_; }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The next request the service printed, waiting up to the timeout.
    std::optional<PythonCall> next_call(
        std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    test_support::ChildProcess service_;
    int port_ = 0;
};

}  // namespace zq_grpc_test
