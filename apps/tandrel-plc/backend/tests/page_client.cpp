/*
 * Plays the page's part in tests over a real WebSocket. Connecting performs the handshake and
 * starts a reader thread, which puts incoming messages into one queue under a mutex and signals a
 * condition variable. Calls write a request on the caller's thread and then take messages from
 * that queue until their reply turns up; the event methods draw on the same queue. Because each
 * consumer removes what it passes over, a client should be used by one thread at a time.
 */
#include "page_client.hpp"

#include <json_io/parse.hpp>
#include <json_io/write.hpp>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tandrel_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The mutex guards the queue, the closed flag and the next id. The socket is outside it: the
// reader thread reads while the caller writes.
struct PageClient::Impl {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    std::thread reader;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<json_io::Value> messages;
    bool closed = false;
    std::int64_t next_id = 1;

    void read_loop() {
        for (;;) {
            beast::flat_buffer buffer;
            beast::error_code ec;
            ws.read(buffer, ec);
            // Taken only after the blocking read has returned; otherwise nobody could look at the
            // queue while the connection is quiet.
            std::lock_guard lock(mutex);
            if (ec) {
                closed = true;
                arrived.notify_all();
                return;
            }
            auto parsed = json_io::parse(beast::buffers_to_string(buffer.data()));
            messages.push_back(parsed ? std::move(*parsed) : json_io::Value("unparsable"));
            arrived.notify_all();
        }
    }

    // Waits for the reply with `id`; events before it are collected.
    Reply wait_reply(const json_io::Value& id, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        Reply reply;
        // Fixed once, so a steady flow of events cannot stretch the timeout.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // The queue is emptied before the closed flag is looked at, so a reply that came in
            // just before the connection ended is still delivered.
            while (!messages.empty()) {
                json_io::Value message = std::move(messages.front());
                messages.pop_front();
                if (const json_io::Value* name = message.find("event")) {
                    reply.events_before.push_back(
                        {name->as_string(), message.find("payload") ? *message.find("payload")
                                                                     : json_io::Value()});
                    continue;
                }
                const json_io::Value* got_id = message.find("id");
                // A reply to another request is dropped: while waiting for id 5, a late answer to
                // 4 is skipped. A null id accepts the first message that is not an event.
                if (!id.is_null() && (!got_id || !(*got_id == id))) continue;
                if (const json_io::Value* ok = message.find("ok")) {
                    reply.ok = true;
                    reply.value = *ok;
                } else if (const json_io::Value* err = message.find("err")) {
                    reply.value = *err;
                }
                // Later events stay queued for next_event.
                return reply;
            }
            if (closed) {
                reply.value = "connection closed";
                return reply;
            }
            // A message may arrive just as the time runs out, so a timeout counts only if the
            // queue is still empty.
            if (arrived.wait_until(lock, deadline) == std::cv_status::timeout &&
                messages.empty()) {
                reply.value = "timed out waiting for a reply";
                return reply;
            }
        }
    }
};

PageClient::PageClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Shutting the socket down makes the blocked read fail, which ends the reader loop. The join must
// come before the members go, as the thread uses them and destroying a joinable thread terminates
// the program.
PageClient::~PageClient() {
    beast::error_code ec;
    impl_->ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
    impl_->ws.next_layer().close(ec);
    if (impl_->reader.joinable()) impl_->reader.join();
}

// Empty host and origin become the values a page from this port would send; tests can pass others
// to see how the server answers. The thread starts last, so an earlier failure has nothing to
// join.
std::expected<std::unique_ptr<PageClient>, std::string> PageClient::connect(
    std::uint16_t port, std::string token, std::string host, std::string origin) {
    auto impl = std::make_unique<Impl>();
    beast::error_code ec;
    impl->ws.next_layer().connect({asio::ip::address_v4::loopback(), port}, ec);
    if (ec) return std::unexpected(ec.message());
    if (host.empty()) host = fmt::format("127.0.0.1:{}", port);
    if (origin.empty()) origin = fmt::format("http://127.0.0.1:{}", port);
    // Has to be set before the handshake, since it adds the header to that very request.
    impl->ws.set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& request) { request.set("Origin", origin); }));
    websocket::response_type response;
    impl->ws.handshake(response, host, "/ipc?token=" + token, ec);
    if (ec) return std::unexpected(fmt::format("refused with status {}", response.result_int()));
    // Allows messages of up to 256 MiB, well above the library's default limit.
    impl->ws.read_message_max(256u << 20);
    // Moving the unique_ptr into the client does not move the object itself, so the thread's
    // pointer stays good.
    Impl* raw = impl.get();
    impl->reader = std::thread([raw] { raw->read_loop(); });
    return std::unique_ptr<PageClient>(new PageClient(std::move(impl)));
}

Reply PageClient::call(std::string_view cmd, const json_io::Value& args,
                       std::chrono::milliseconds timeout) {
    json_io::Value request = json_io::Value::object();
    json_io::Value id;
    {
        std::lock_guard lock(impl_->mutex);
        id = json_io::Value(impl_->next_id++);
    }
    request.insert("id", id);
    request.insert("cmd", std::string(cmd));
    request.insert("args", args);
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(json_io::write_compact(request)));
    return impl_->wait_reply(id, timeout);
}

// Sends the text as it is, even if it is not valid JSON. No id is known here, so the first reply
// of any id is taken.
Reply PageClient::call_raw(const std::string& text, std::chrono::milliseconds timeout) {
    impl_->ws.text(true);
    impl_->ws.write(asio::buffer(text));
    return impl_->wait_reply(nullptr, timeout);
}

// Replies found ahead of the event are thrown away, so this must not run while a call still waits
// for its answer.
std::expected<Event, std::string> PageClient::next_event(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (!impl_->messages.empty()) {
            json_io::Value message = std::move(impl_->messages.front());
            impl_->messages.pop_front();
            if (const json_io::Value* name = message.find("event")) {
                const json_io::Value* payload = message.find("payload");
                return Event{name->as_string(), payload ? *payload : json_io::Value()};
            }
        }
        if (impl_->closed) return std::unexpected("connection closed");
        if (impl_->arrived.wait_until(lock, deadline) == std::cv_status::timeout &&
            impl_->messages.empty()) {
            return std::unexpected("timed out waiting for an event");
        }
    }
}

// Returns at once with the events queued so far, possibly none, and clears the queue, queued
// replies included.
std::vector<Event> PageClient::take_events() {
    std::lock_guard lock(impl_->mutex);
    std::vector<Event> events;
    for (auto& message : impl_->messages) {
        if (const json_io::Value* name = message.find("event")) {
            const json_io::Value* payload = message.find("payload");
            events.push_back({name->as_string(), payload ? *payload : json_io::Value()});
        }
    }
    impl_->messages.clear();
    return events;
}

std::string token_of(const std::string& page_url) {
    auto at = page_url.find("token=");
    // Skips the 6 characters of "token=" and takes all that follows, so the token must come last:
    // "/?token=ab12" gives "ab12". Without a token the result is empty.
    return at == std::string::npos ? std::string() : page_url.substr(at + 6);
}

}  // namespace tandrel_test
