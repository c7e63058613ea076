#pragma once
// A page as the tests see it: a real WebSocket client on the loopback transport that sends
// commands and collects the replies and events in the order they arrive.

#include <json_io/value.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tandrel_test {

struct Event {
    std::string name;
    json_io::Value payload;
};

struct Reply {
    bool ok = false;
    json_io::Value value;              // the result, or the error text as a string
    std::vector<Event> events_before;  // events that arrived between the request and its reply
    std::string text;                  // the reply message as it came

    const std::string& error() const { return value.as_string(); }
};

class PageClient {
  public:
    // Connects to ws://127.0.0.1:{port}/ipc?token={token} with the given Host and Origin
    // (defaults: ours). Fails with the HTTP status text when the server refuses.
    static std::expected<std::unique_ptr<PageClient>, std::string> connect(std::uint16_t port,
                                                                           std::string token,
                                                                           std::string host = {},
                                                                           std::string origin = {});
    ~PageClient();

    // Sends {"id":n,"cmd":...,"args":...} and waits for its reply.
    Reply call(std::string_view cmd, const json_io::Value& args = json_io::Value::object(),
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Sends {"id":n,"cmd":...,"args":...} without waiting; answers the id for `wait`.
    json_io::Value send(std::string_view cmd,
                        const json_io::Value& args = json_io::Value::object());
    Reply wait(const json_io::Value& id,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Sends raw text and waits for the next reply of any id.
    Reply call_raw(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The next event (waiting up to the timeout), skipping none.
    std::expected<Event, std::string> next_event(
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Events received and not yet taken.
    std::vector<Event> take_events();

    struct Impl;

  private:
    explicit PageClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The events from a reply on: those that came in before the reply first (a task a command
// started may report before the reply goes out), then the page's next ones.
class EventsSince {
  public:
    EventsSince(PageClient& page, const Reply& reply)
        : page_(page), early_(reply.events_before.begin(), reply.events_before.end()) {}

    std::expected<Event, std::string> next(
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (early_.empty()) return page_.next_event(timeout);
        Event event = std::move(early_.front());
        early_.pop_front();
        return event;
    }

  private:
    PageClient& page_;
    std::deque<Event> early_;
};

// A JSON value written in the test; the text must be valid.
json_io::Value json(std::string_view text);

// The token of a page URL "http://127.0.0.1:P/?token=T".
std::string token_of(const std::string& page_url);

}  // namespace tandrel_test
