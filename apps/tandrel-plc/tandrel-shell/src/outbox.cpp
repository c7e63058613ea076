/*
 * Queues one page's outgoing messages for one write at a time: start_next hands out the front
 * message, which stays queued until pop_front, while push adds at the back.
 */
#include "tandrel_shell/outbox.hpp"

#include <algorithm>

namespace tandrel_shell {

bool Outbox::push(OutgoingMessage message) {
    const std::size_t bound = message.coalesce_above ? message.coalesce_above : coalesce_above_;
    if (!message.coalesce_key.empty() && queue_.size() > bound) {
        // The message being written (front, while writing) must stay.
        auto first_free = queue_.begin() + (writing_ ? 1 : 0);
        // Partitioned rather than removed, so that the dropped messages are still intact when
        // their sizes are subtracted below.
        auto kept = std::stable_partition(first_free, queue_.end(), [&](const OutgoingMessage& m) {
            return m.coalesce_key != message.coalesce_key;
        });
        for (auto it = kept; it != queue_.end(); ++it) bytes_ -= it->text->size();
        queue_.erase(kept, queue_.end());
    }
    bytes_ += message.text->size();
    queue_.push_back(std::move(message));
    // Past the limit the message is queued all the same; false tells the caller to give up.
    return bytes_ <= max_bytes_;
}

const OutgoingMessage* Outbox::start_next() {
    if (writing_ || queue_.empty()) return nullptr;
    writing_ = true;
    return &queue_.front();
}

void Outbox::pop_front() {
    bytes_ -= queue_.front().text->size();
    queue_.pop_front();
    writing_ = false;
}

}  // namespace tandrel_shell
