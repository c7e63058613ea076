#pragma once
// The queue of messages waiting to be written to one page, in the order they were produced.
//
// Policy when a page stops reading: replies and events are never dropped, with one exception:
// once more than `coalesce_above` messages wait (or the message's own bound), a new message with
// a coalescing key (an event that carries a complete state, such as "watch-update" or
// "runtime-state") replaces the older ones of the same key still waiting, as only the newest
// matters. So a source that floods such events keeps the queue near that bound. If the waiting
// bytes still pass `max_bytes`, the page is considered gone and the connection is closed (the
// page reconnects and asks for the state afresh).

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace tandrel_shell {

struct OutgoingMessage {
    std::shared_ptr<const std::string> text;
    std::string coalesce_key;        // empty: never replaced
    std::size_t coalesce_above = 0;  // 0: the outbox's own bound
};

class Outbox {
  public:
    explicit Outbox(std::size_t coalesce_above = 64, std::size_t max_bytes = 256u << 20)
        : coalesce_above_(coalesce_above), max_bytes_(max_bytes) {}

    // Queues a message; false when the page has fallen too far behind and must be dropped.
    bool push(OutgoingMessage message);

    // The message to write next, or nullptr. It stays in the queue (and is never coalesced away)
    // until `pop_front` after its write completed.
    const OutgoingMessage* start_next();
    void pop_front();
    bool writing() const { return writing_; }
    std::size_t size() const { return queue_.size(); }

  private:
    std::deque<OutgoingMessage> queue_;
    std::size_t bytes_ = 0;
    bool writing_ = false;
    std::size_t coalesce_above_;
    std::size_t max_bytes_;
};

}  // namespace tandrel_shell
