/*
 * Drives one WebSocket connection over loopback with two sides: a reader thread parses each
 * incoming message into a queue, and the test's thread sends requests and takes replies and events
 * out of that queue. The queues, the stash of passed-over replies and the closed flag are shared
 * under one mutex, with a condition variable to wake waiters. A wait looks for its reply by id,
 * gathers the events it meets on the way, and stashes replies meant for other requests. The reader
 * starts after the handshake has succeeded, and the destructor ends it by shutting the socket down
 * before joining it.
 */
#include "page_client.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <fmt/format.h>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tandrel_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct PageClient::Impl {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    std::thread reader;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<json_io::Value> messages;
    std::deque<std::string> texts;  // the text of each message, in step with `messages`
    std::vector<std::pair<json_io::Value, std::string>> stashed;  // replies to other requests
    // Set by the reader on its first failed read and not reset. Waiters test it after emptying the
    // queue, so messages received before the close are still delivered.
    bool closed = false;
    std::int64_t next_id = 1;

    void read_loop() {
        for (;;) {
            beast::flat_buffer buffer;
            beast::error_code ec;
            // Blocks without holding the mutex, so that waiters can use the queues while no
            // message is coming in.
            ws.read(buffer, ec);
            std::lock_guard lock(mutex);
            if (ec) {
                closed = true;
                arrived.notify_all();
                return;
            }
            std::string text = beast::buffers_to_string(buffer.data());
            auto parsed = json_io::parse(text);
            // A text that does not parse still takes a slot, as the string "unparsable", which
            // keeps both queues at the same length.
            messages.push_back(parsed ? std::move(*parsed) : json_io::Value("unparsable"));
            texts.push_back(std::move(text));
            arrived.notify_all();
        }
    }

    // Waits for the reply with `id`; events before it are collected.
    static Reply as_reply(Reply reply, const json_io::Value& message, std::string text) {
        // The presence of the key decides, not its value: {"id":1,"ok":null} is a success with a
        // null result. The reply passed in already holds the events gathered so far, and they are
        // kept.
        if (const json_io::Value* ok = message.find("ok")) {
            reply.ok = true;
            reply.value = *ok;
        } else if (const json_io::Value* err = message.find("err")) {
            reply.value = *err;
        }
        reply.text = std::move(text);
        return reply;
    }

    // Waits for the reply with `id` (null: the next reply of any id); events before it are
    // collected, replies to other requests kept for their own wait.
    Reply wait_reply(const json_io::Value& id, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        Reply reply;
        // An earlier wait may already have taken this reply off the queue, so the stash is
        // searched first; otherwise the wait would run until its timeout. A null id takes the
        // oldest stashed reply. Replies found here carry no events_before.
        for (auto it = stashed.begin(); it != stashed.end(); ++it) {
            // The id can be dereferenced unchecked because messages enter the stash only if they
            // have one.
            if (id.is_null() || *it->first.find("id") == id) {
                Reply found = as_reply(std::move(reply), it->first, std::move(it->second));
                stashed.erase(it);
                return found;
            }
        }
        // Fixed once, so that a stream of events or other replies cannot keep extending the wait.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            while (!messages.empty()) {
                json_io::Value message = std::move(messages.front());
                messages.pop_front();
                std::string text = std::move(texts.front());
                texts.pop_front();
                if (const json_io::Value* name = message.find("event")) {
                    reply.events_before.push_back({name->as_string(), message.find("payload")
                                                                          ? *message.find("payload")
                                                                          : json_io::Value()});
                    continue;
                }
                const json_io::Value* got_id = message.find("id");
                // While waiting for id 2, a reply with id 1 is stashed for its own wait, and a
                // reply without an id is dropped, since no wait could match it. With a null id,
                // whatever reply comes first is accepted.
                if (!id.is_null() && (!got_id || !(*got_id == id))) {
                    if (got_id) stashed.emplace_back(std::move(message), std::move(text));
                    continue;
                }
                // Later events stay queued for next_event.
                return as_reply(std::move(reply), message, std::move(text));
            }
            if (closed) {
                reply.value = "connection closed";
                return reply;
            }
            // The queue is checked again on timeout, because a message may have arrived just as
            // the deadline passed; the loop then handles it instead of reporting a timeout.
            if (arrived.wait_until(lock, deadline) == std::cv_status::timeout && messages.empty()) {
                reply.value = "timed out waiting for a reply";
                return reply;
            }
        }
    }
};

PageClient::PageClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The reader is normally blocked in a read. Shutting the socket down makes that read fail, which
// ends the loop and lets join return. Errors are ignored because the server may have closed the
// connection first. The join must come before impl_ is freed, as the thread works on it through a
// raw pointer.
PageClient::~PageClient() {
    beast::error_code ec;
    impl_->ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
    impl_->ws.next_layer().close(ec);
    if (impl_->reader.joinable()) impl_->reader.join();
}

std::expected<std::unique_ptr<PageClient>, std::string> PageClient::connect(std::uint16_t port,
                                                                            std::string token,
                                                                            std::string host,
                                                                            std::string origin) {
    auto impl = std::make_unique<Impl>();
    beast::error_code ec;
    impl->ws.next_layer().connect({asio::ip::address_v4::loopback(), port}, ec);
    if (ec) return std::unexpected(ec.message());
    if (host.empty()) host = fmt::format("127.0.0.1:{}", port);
    if (origin.empty()) origin = fmt::format("http://127.0.0.1:{}", port);
    // Must be set before the handshake, since the decorator edits the upgrade request that the
    // handshake sends.
    impl->ws.set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& request) { request.set("Origin", origin); }));
    websocket::response_type response;
    impl->ws.handshake(response, host, "/ipc?token=" + token, ec);
    if (ec) return std::unexpected(fmt::format("refused with status {}", response.result_int()));
    // 256u << 20 is 268435456 bytes, or 256 MiB, which raises Beast's default limit so that large
    // replies do not fail the read.
    impl->ws.read_message_max(256u << 20);
    Impl* raw = impl.get();
    // Started last: the error returns above destroy an Impl without a running thread, whereas
    // destroying a joinable std::thread would terminate the process. The raw pointer stays valid
    // when the unique_ptr moves, since the Impl itself stays where it is.
    impl->reader = std::thread([raw] { raw->read_loop(); });
    return std::unique_ptr<PageClient>(new PageClient(std::move(impl)));
}

Reply PageClient::call(std::string_view cmd, const json_io::Value& args,
                       std::chrono::milliseconds timeout) {
    return impl_->wait_reply(send(cmd, args), timeout);
}

Reply PageClient::wait(const json_io::Value& id, std::chrono::milliseconds timeout) {
    return impl_->wait_reply(id, timeout);
}

json_io::Value PageClient::send(std::string_view cmd, const json_io::Value& args) {
    json_io::Value request = json_io::Value::object();
    json_io::Value id;
    {
        // Guards just the id counter and is released before the write, so the reader can queue
        // messages while the request goes out.
        std::lock_guard lock(impl_->mutex);
        id = json_io::Value(impl_->next_id++);
    }
    request.insert("id", id);
    request.insert("cmd", std::string(cmd));
    request.insert("args", args);
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(json_io::write_compact(request)));
    return id;
}

Reply PageClient::call_raw(const std::string& text, std::chrono::milliseconds timeout) {
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(text));
    // The null id accepts any reply, since the raw text may carry no usable id. A reply stashed by
    // an earlier wait would be taken first.
    return impl_->wait_reply(nullptr, timeout);
}

// Replies met on the way are stashed for a later wait, provided they have an id. Events that a
// wait already moved into its reply's events_before do not show up here; EventsSince joins the
// two.
std::expected<Event, std::string> PageClient::next_event(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (!impl_->messages.empty()) {
            json_io::Value message = std::move(impl_->messages.front());
            impl_->messages.pop_front();
            std::string text = std::move(impl_->texts.front());
            impl_->texts.pop_front();
            if (const json_io::Value* name = message.find("event")) {
                const json_io::Value* payload = message.find("payload");
                return Event{name->as_string(), payload ? *payload : json_io::Value()};
            }
            if (message.find("id"))
                impl_->stashed.emplace_back(std::move(message), std::move(text));
        }
        if (impl_->closed) return std::unexpected("connection closed");
        if (impl_->arrived.wait_until(lock, deadline) == std::cv_status::timeout &&
            impl_->messages.empty()) {
            return std::unexpected("timed out waiting for an event");
        }
    }
}

// Does not wait: it answers what the reader has queued so far, in order of arrival.
std::vector<Event> PageClient::take_events() {
    std::lock_guard lock(impl_->mutex);
    std::vector<Event> events;
    for (auto& message : impl_->messages) {
        if (const json_io::Value* name = message.find("event")) {
            const json_io::Value* payload = message.find("payload");
            events.push_back({name->as_string(), payload ? *payload : json_io::Value()});
        }
    }
    // Both queues are cleared together, or later texts would be paired with the wrong messages.
    impl_->messages.clear();
    impl_->texts.clear();
    return events;
}

json_io::Value json(std::string_view text) {
    auto value = json_io::parse(text);
    // Throwing makes a mistyped literal fail the test at once instead of sending something
    // unintended.
    if (!value) throw std::invalid_argument(value.error().message());
    return std::move(*value);
}

std::string token_of(const std::string& page_url) {
    auto at = page_url.find("token=");
    return at == std::string::npos ? std::string() : page_url.substr(at + 6);
}

}  // namespace tandrel_test
