/*
 * Serves one HTTP client from a background thread: reads its request, publishes it, then plays the
 * scripted pieces and the chosen ending. The thread shares its state with the test through
 * atomics: contacted_ and received_ report progress, and stopping_ asks it to give up.
 */
#include "test_support/scripted_http_server.hpp"

#include <fmt/format.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {
namespace {

// Without a gap, TCP may hand several pieces to the client in one read.
constexpr auto pause_between_pieces = std::chrono::milliseconds(30);

// Gives 0, meaning no body, when neither spelling of the header is present.
std::size_t content_length(const std::string& head) {
    for (std::string_view name : {"Content-Length: ", "content-length: "}) {
        std::size_t at = head.find(name);
        if (at != std::string::npos) return std::stoul(head.substr(at + name.size()));
    }
    return 0;
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer(std::vector<std::string> pieces, After after)
    : pieces_(std::move(pieces)), after_(after) {
    // Started in the body, when all members that serve() uses are initialised.
    thread_ = std::thread([this] { serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    stopping_ = true;
    thread_.join();
}

std::string ScriptedHttpServer::base_url() const {
    return listener_.http_url();
}

std::optional<ReceivedRequest> ScriptedHttpServer::request(
    std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!received_.load()) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return request_;
}

bool ScriptedHttpServer::wait_readable(int fd) const {
    pollfd watched{fd, POLLIN, 0};
    while (!stopping_.load()) {
        // Short waits let the thread notice stopping_ within about 20 ms, so the destructor's join
        // returns soon.
        if (::poll(&watched, 1, 20) > 0) return true;
    }
    return false;
}

void ScriptedHttpServer::serve() {
    if (!wait_readable(listener_.fd())) return;
    int peer = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    contacted_ = true;
    // Sends small pieces at once instead of holding them back to be merged.
    int on = 1;
    ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string received;
    std::size_t head_end = std::string::npos;
    char buffer[4096];
    // The 4 is the blank line's "\r\n\r\n". A 40-byte head announcing 5 bytes of body is complete
    // at 49 bytes received.
    while (head_end == std::string::npos ||
           received.size() < head_end + 4 + content_length(received.substr(0, head_end))) {
        if (!wait_readable(peer)) break;
        ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
        head_end = received.find("\r\n\r\n");
    }
    if (head_end != std::string::npos) {
        request_ = {received.substr(0, head_end), received.substr(head_end + 4)};
        // Set only after request_ is filled: request() reads it from another thread once it sees
        // this flag, and nothing writes it later.
        received_ = true;
        for (const std::string& piece : pieces_) {
            if (::send(peer, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
            std::this_thread::sleep_for(pause_between_pieces);
        }
        // Runs until the client's closing makes send fail or the server is stopping; an empty
        // script has no last piece to repeat.
        while (after_ == After::RepeatLast && !pieces_.empty() && !stopping_.load() &&
               ::send(peer, pieces_.back().data(), pieces_.back().size(), MSG_NOSIGNAL) >= 0) {
        }
        // Stalling: hold the connection until the client closes it.
        while (after_ == After::Stall && wait_readable(peer) &&
               ::recv(peer, buffer, sizeof buffer, 0) > 0) {
        }
    }
    ::close(peer);
}

std::string streamed_head(std::string_view status_line, std::string_view content_type) {
    // With no Content-Length, the client takes the closing of the connection as the end of the
    // body.
    return fmt::format("HTTP/1.1 {}\r\nContent-Type: {}\r\nConnection: close\r\n\r\n", status_line,
                       content_type);
}

std::string complete_response(std::string_view status_line, std::string_view body) {
    return fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
        "Connection: close\r\n\r\n{}",
        status_line, body.size(), body);
}

}  // namespace test_support
