#pragma once
// A loopback HTTP peer that replays a scripted answer: it takes one request, records it, then
// writes the answer's pieces one by one (pausing between them, so that the client usually reads
// each piece on its own) and closes, stalls until the client gives up, or repeats the last piece
// without end (a hostile peer whose body never ends) until the client gives up.

#include "test_support/loopback.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct ReceivedRequest {
    std::string head;  // request line and headers, up to the blank line
    std::string body;
};

class ScriptedHttpServer {
  public:
    enum class After { Close, Stall, RepeatLast };

    explicit ScriptedHttpServer(std::vector<std::string> pieces, After after = After::Close);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    std::string base_url() const;  // "http://127.0.0.1:{port}"

    // The request, once it has been read whole (waits up to the timeout).
    std::optional<ReceivedRequest> request(
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Whether any client connected.
    bool was_contacted() const { return contacted_.load(); }

  private:
    void serve();
    bool wait_readable(int fd) const;  // false when the server is stopping

    std::vector<std::string> pieces_;
    After after_;
    LoopbackSocket listener_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> contacted_{false};
    std::atomic<bool> received_{false};
    ReceivedRequest request_;
    std::thread thread_;
};

// "HTTP/1.1 {status_line}" with the headers for a body that ends when the connection closes.
std::string streamed_head(std::string_view status_line, std::string_view content_type);
// A whole response with its Content-Length.
std::string complete_response(std::string_view status_line, std::string_view body);

}  // namespace test_support
