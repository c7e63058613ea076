#pragma once
// A runtime service for tests: a generic gRPC server on a free loopback port that records every
// request's raw bytes and answers each method (by its short name, "Start") as scripted.

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zq_grpc_test {

struct Answer {
    std::string bytes;  // the reply message
    grpc::StatusCode code = grpc::StatusCode::OK;
    std::string message;           // status message when `code` is not OK
    bool silent = false;           // never answer; the call ends when the client gives up
    bool without_message = false;  // status OK but no reply message

    static Answer reply(std::string bytes) {
        return {std::move(bytes), grpc::StatusCode::OK, "", false, false};
    }
    static Answer failure(grpc::StatusCode code, std::string message) {
        return {"", code, std::move(message), false, false};
    }
    static Answer never() { return {"", grpc::StatusCode::OK, "", true, false}; }
    static Answer no_message() { return {"", grpc::StatusCode::OK, "", false, true}; }
};

struct Received {
    std::string method;  // full path, "/plc_runtime.PlcRuntime/Start"
    std::string bytes;
    std::string peer;  // the client's address and port: one per connection
};

class ScriptedRuntimeService {
  public:
    // Listens on `host` ("127.0.0.1" or "[::1]") at a free port (port() is 0 when it cannot).
    // Unscripted methods answer an empty reply.
    explicit ScriptedRuntimeService(const std::string& host = "127.0.0.1");
    ~ScriptedRuntimeService();

    int port() const { return port_; }
    // "http://{host}:{port}"
    std::string address() const;

    void answer(const std::string& method, Answer answer);
    std::vector<Received> received() const;
    // Polls until `count` requests have arrived or the time is up; answers whether they did.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The distinct client connections that have sent requests.
    std::size_t connection_count() const;

    struct Impl;

  private:
    std::string host_;
    int port_ = 0;
    std::shared_ptr<Impl> impl_;
    std::unique_ptr<grpc::Server> server_;
};

}  // namespace zq_grpc_test
