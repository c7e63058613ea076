#include "tandrel_shell/loopback_server.hpp"

#include "tandrel_shell/access.hpp"
#include "tandrel_shell/outbox.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tandrel_shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A whole project file travels in one message; keep a generous but finite bound.
constexpr std::size_t max_message_bytes = 64u << 20;
constexpr std::size_t max_http_header_bytes = 16u << 10;
constexpr std::size_t max_drained_bytes = 1u << 20;

std::optional<std::string_view> header(const http::request<http::empty_body>& request,
                                       http::field field) {
    auto it = request.find(field);
    if (it == request.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

}  // namespace

class PageSession;

struct LoopbackServer::Impl {
    Options options;
    Handlers handlers;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::uint16_t port = 0;
    std::thread thread;
    // Touched only on the io thread.
    std::map<SessionId, std::weak_ptr<PageSession>> pages;
    SessionId next_id = 1;
    std::atomic<std::size_t> page_total{0};

    // A message on its way to one page, or to every page.
    struct Outgoing {
        std::optional<SessionId> page;
        OutgoingMessage message;
    };
    // Broadcasts with a coalescing key on their way to the io thread. Past `max_posted` of them
    // (or the message's own coalescing bound), a source that emits faster than the io thread
    // delivers is held back: from then on every message waits here, in the order of the calls,
    // until those on their way are delivered, and a message with a key replaces the one of that
    // key held after the last message without one (so that a command's events still come before
    // its reply), instead of piling up posts.
    static constexpr std::size_t max_posted = 64;
    std::mutex posted_mutex;
    std::size_t on_their_way = 0;
    std::vector<Outgoing> held;

    // Queues a message for the io thread.
    void enqueue(Outgoing out);
    void hand_over(const Outgoing& out);
    void accept();
    void deliver(SessionId id, const OutgoingMessage& message);
};

class PageSession : public std::enable_shared_from_this<PageSession> {
  public:
    PageSession(LoopbackServer::Impl& server, SessionId id, tcp::socket socket)
        : server_(server), id_(id), ws_(std::move(socket)) {}

    void start(http::request<http::empty_body> request) {
        ws_.read_message_max(max_message_bytes);
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // Registered before the handshake completes: the page may act on the handshake at once,
        // and what is emitted from then on must reach it (queued until the handshake is done).
        server_.pages[id_] = shared_from_this();
        server_.page_total = server_.pages.size();
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) {
                self->forget();
                return;
            }
            self->open_ = true;
            if (self->server_.handlers.on_page_connected) {
                self->server_.handlers.on_page_connected(self->id_);
            }
            self->write_next();
            self->read();
        });
    }

    void queue(OutgoingMessage message) {
        bool kept = false;
        try {
            kept = outbox_.push(std::move(message));
        } catch (const std::bad_alloc&) {
            kept = false;  // no memory to queue it: the page cannot be served in order any more
        }
        if (!kept) {
            // The page stopped reading long ago; drop it rather than grow without bound.
            beast::get_lowest_layer(ws_).close();
            return;
        }
        write_next();
    }

  private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->forget();
                return;
            }
            std::string text;
            try {
                text = beast::buffers_to_string(self->buffer_.data());
            } catch (const std::bad_alloc&) {
                // No memory to take the message in: the page is told by the end of its link
                // (it reconnects) rather than waiting for an answer that cannot come.
                beast::get_lowest_layer(self->ws_).close();
                self->forget();
                return;
            }
            self->buffer_.consume(self->buffer_.size());
            self->server_.handlers.on_message(self->id_, std::move(text));
            self->read();
        });
    }

    void forget() {
        server_.pages.erase(id_);
        server_.page_total = server_.pages.size();
    }

    void write_next() {
        if (!open_) return;
        const OutgoingMessage* next = outbox_.start_next();
        if (!next) return;
        ws_.text(true);
        ws_.async_write(asio::buffer(*next->text),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            self->outbox_.pop_front();
                            if (ec) return;
                            self->write_next();
                        });
    }

    LoopbackServer::Impl& server_;
    SessionId id_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    Outbox outbox_;
    bool open_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(LoopbackServer::Impl& server, tcp::socket socket)
        : server_(server), stream_(std::move(socket)) {}

    void read() {
        parser_.emplace();
        parser_->header_limit(max_http_header_bytes);
        stream_.expires_after(std::chrono::seconds(30));
        // The header alone: no request here carries a body, and one that does is answered
        // without reading it.
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) {
                                        self->refuse_unreadable(ec);
                                        return;
                                    }
                                    bool has_body = self->parser_->chunked() ||
                                                    self->parser_->content_length().value_or(0);
                                    auto request = self->parser_->release();
                                    if (has_body) request.keep_alive(false);
                                    self->handle(std::move(request));
                                });
    }

  private:
    // A request that could not be read gets a status that says why, where there is one, rather
    // than a dropped connection.
    void refuse_unreadable(beast::error_code ec) {
        if (ec == http::error::header_limit) {
            std::string_view seen(static_cast<const char*>(buffer_.data().data()),
                                  buffer_.data().size());
            bool line_complete = seen.find("\r\n") != std::string_view::npos;
            if (line_complete) {
                respond_and_close(http::status::request_header_fields_too_large,
                                  "request header too large\n");
            } else {
                respond_and_close(http::status::uri_too_long, "request line too long\n");
            }
            return;
        }
        // Other parse failures; a peer that just went away gets nothing.
        const bool parse_failure =
            ec.category() == http::make_error_code(http::error::bad_target).category();
        if (parse_failure && ec != http::error::end_of_stream &&
            ec != http::error::partial_message) {
            respond_and_close(http::status::bad_request, "malformed request\n");
        }
    }

    void respond_and_close(http::status status, std::string body) {
        http::request<http::empty_body> request(http::verb::get, "/", 11);
        request.keep_alive(false);
        respond(request, status, "text/plain", std::move(body));
    }

    void handle(http::request<http::empty_body> request) {
        if (websocket::is_upgrade(request)) {
            UpgradeRequest upgrade{
                std::string_view(request.target().data(), request.target().size()),
                header(request, http::field::host), header(request, http::field::origin)};
            if (auto why = refuse_upgrade(upgrade, server_.options.token, server_.port)) {
                respond(request, http::status::forbidden, "text/plain", *why + "\n");
                return;
            }
            stream_.expires_never();
            auto page =
                std::make_shared<PageSession>(server_, server_.next_id++, stream_.release_socket());
            page->start(std::move(request));
            return;
        }
        if (!host_is_ours(header(request, http::field::host), server_.port)) {
            respond(request, http::status::forbidden, "text/plain", "foreign Host\n");
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            request.keep_alive(false);  // its body, if any, is never read
            respond(request, http::status::method_not_allowed, "text/plain", "GET only\n", {},
                    "GET, HEAD");
            return;
        }
        std::string_view path =
            target_path(std::string_view(request.target().data(), request.target().size()));
        const Asset* asset = find_asset(server_.options.assets, path);
        if (!asset) {
            respond(request, http::status::not_found, "text/plain", "not found\n");
            return;
        }
        auto accepts = header(request, http::field::accept_encoding);
        bool brotli_ok = accepts && accepts->find("br") != std::string_view::npos;
        if (brotli_ok) {
            respond(request, http::status::ok, asset->mime,
                    std::string(reinterpret_cast<const char*>(asset->brotli.data()),
                                asset->brotli.size()),
                    "br");
            return;
        }
        auto plain = decompress(*asset);
        if (!plain) {
            respond(request, http::status::internal_server_error, "text/plain", plain.error());
            return;
        }
        respond(request, http::status::ok, asset->mime, std::move(*plain));
    }

    void respond(const http::request<http::empty_body>& request, http::status status,
                 std::string_view mime, std::string body, std::string_view encoding = {},
                 std::string_view allow = {}) {
        auto response =
            std::make_shared<http::response<http::string_body>>(status, request.version());
        response->set(http::field::content_type, mime);
        response->set(http::field::cache_control, "no-store");
        response->set("X-Content-Type-Options", "nosniff");
        if (!server_.options.content_security_policy.empty()) {
            response->set("Content-Security-Policy", server_.options.content_security_policy);
        }
        if (!encoding.empty()) response->set(http::field::content_encoding, encoding);
        if (!allow.empty()) response->set(http::field::allow, allow);
        response->keep_alive(request.keep_alive());
        response->body() = std::move(body);
        response->prepare_payload();
        if (request.method() == http::verb::head) response->body().clear();
        http::async_write(stream_, *response,
                          [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
                              if (ec || !response->keep_alive()) {
                                  beast::error_code ignored;
                                  self->stream_.socket().shutdown(tcp::socket::shutdown_send,
                                                                  ignored);
                                  if (!ec) self->drain();
                                  return;
                              }
                              self->read();
                          });
    }

    // Reads and drops what the peer still sends until it closes (or for a few seconds, or up to
    // a bound), so that closing does not reset the connection before the answer is read.
    void drain() {
        stream_.expires_after(std::chrono::seconds(5));
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ > max_drained_bytes) return;
                                    self->drain();
                                });
    }

    LoopbackServer::Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::array<char, 4096> scratch_{};
    std::size_t drained_ = 0;
};

namespace {

// Sockets are not passed on to programs this one starts (or becomes, on a restart).
template <typename Socket>
void close_on_exec(Socket& socket) {
    int fd = socket.native_handle();
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

void LoopbackServer::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (!ec) {
            close_on_exec(socket);
            std::make_shared<HttpSession>(*this, std::move(socket))->read();
        }
        accept();
    });
}

void LoopbackServer::Impl::deliver(SessionId id, const OutgoingMessage& message) {
    auto it = pages.find(id);
    if (it == pages.end()) return;
    if (auto page = it->second.lock()) page->queue(message);
}

std::expected<std::shared_ptr<LoopbackServer>, std::string> LoopbackServer::start(
    Options options, Handlers handlers) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->handlers = std::move(handlers);
    beast::error_code ec;
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), impl->options.port);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec) close_on_exec(impl->acceptor);
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        return std::unexpected(
            fmt::format("cannot listen on 127.0.0.1:{}: {}", impl->options.port, ec.message()));
    }
    impl->port = impl->acceptor.local_endpoint().port();
    impl->accept();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] {
        // A handler that fails (short of memory) loses its own work; the others go on.
        for (;;) {
            try {
                raw->io.run();
                return;
            } catch (const std::exception&) {
            }
        }
    });
    return std::shared_ptr<LoopbackServer>(new LoopbackServer(std::move(impl)));
}

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackServer::~LoopbackServer() {
    stop();
}

void LoopbackServer::stop() {
    impl_->io.stop();
    if (impl_->thread.joinable() && impl_->thread.get_id() != std::this_thread::get_id()) {
        impl_->thread.join();
    }
}

std::uint16_t LoopbackServer::port() const {
    return impl_->port;
}

std::string LoopbackServer::page_url() const {
    return fmt::format("http://127.0.0.1:{}/?token={}", impl_->port, impl_->options.token);
}

void LoopbackServer::send(SessionId session, std::string text) {
    impl_->enqueue({session, {std::make_shared<const std::string>(std::move(text)), {}}});
}

void LoopbackServer::broadcast(std::string text, std::string coalesce_key,
                               std::size_t coalesce_above) {
    impl_->enqueue({std::nullopt,
                    {std::make_shared<const std::string>(std::move(text)), std::move(coalesce_key),
                     coalesce_above}});
}

void LoopbackServer::Impl::enqueue(Outgoing out) {
    const std::string& key = out.message.coalesce_key;
    const bool keyed = !key.empty();
    {
        std::lock_guard lock(posted_mutex);
        const bool behind =
            keyed && on_their_way >= std::max(max_posted, out.message.coalesce_above);
        if (!held.empty() || behind) {
            if (keyed) {
                const auto tail = std::find_if(held.rbegin(), held.rend(), [](const Outgoing& o) {
                                      return o.message.coalesce_key.empty();
                                  }).base();
                held.erase(std::remove_if(
                               tail, held.end(),
                               [&](const Outgoing& o) { return o.message.coalesce_key == key; }),
                           held.end());
            }
            held.push_back(std::move(out));
            return;
        }
        if (keyed) ++on_their_way;
    }
    asio::post(io, [this, out = std::move(out), keyed] {
        hand_over(out);
        if (!keyed) return;
        std::vector<Outgoing> released;
        {
            std::lock_guard lock(posted_mutex);
            if (--on_their_way == 0) released = std::exchange(held, {});
        }
        for (const Outgoing& waiting : released) hand_over(waiting);
    });
}

void LoopbackServer::Impl::hand_over(const Outgoing& out) {
    if (out.page) {
        deliver(*out.page, out.message);
        return;
    }
    for (auto& [id, page] : pages) deliver(id, out.message);
}

std::size_t LoopbackServer::page_count() const {
    return impl_->page_total.load();
}

}  // namespace tandrel_shell
