#pragma once
// The loopback transport between the page and the backend: an HTTP server on 127.0.0.1 that
// serves the embedded interface files and one WebSocket, /ipc?token=…, per connected page.
// Messages are text; every page has one ordered outgoing stream (see outbox.hpp), so the order
// in which `send` and `broadcast` are called is the order in which a page receives them.
// All networking runs on one thread of the server's own.

#include "tandrel_shell/assets.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tandrel_shell {

using SessionId = std::uint64_t;

class LoopbackServer {
  public:
    struct Options {
        std::uint16_t port = 0;  // 0: a free port chosen by the system
        std::string token;
        std::span<const Asset> assets;
        std::string content_security_policy;
    };
    struct Handlers {
        std::function<void(SessionId, std::string text)> on_message;
        std::function<void(SessionId)> on_page_connected;
    };

    static std::expected<std::shared_ptr<LoopbackServer>, std::string> start(Options options,
                                                                             Handlers handlers);
    ~LoopbackServer();
    // Ends all networking; later sends are dropped. Called by the destructor too.
    void stop();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:{port}/?token={token}": the address of the page.
    std::string page_url() const;

    // Both may be called from any thread; they only queue. A broadcast with a coalescing key
    // carries a complete state: once more than `coalesce_above` messages wait (0: the outbox's
    // bound), a newer one of the same key replaces it (see outbox.hpp), so a flood of them costs
    // no more than the newest.
    void send(SessionId session, std::string text);
    void broadcast(std::string text, std::string coalesce_key = {}, std::size_t coalesce_above = 0);
    std::size_t page_count() const;

    struct Impl;

  private:
    explicit LoopbackServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tandrel_shell
