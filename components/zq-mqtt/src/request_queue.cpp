/*
 * Passes publish requests from many sending threads to the one that drains them, with one mutex
 * over the queue and its closed flag.
 */
#include "request_queue.hpp"

namespace zq_mqtt::client_pub::detail {

std::expected<void, std::string> RequestQueue::push(PublishRequest request) {
    std::unique_lock lock(mutex_);
    // The wait tests `closed_` too, or a sender blocked on a full queue would sleep on after
    // `close`.
    space_.wait(lock, [&] { return closed_ || requests_.size() < capacity_; });
    if (closed_) return std::unexpected(std::string("the client's event loop has stopped"));
    requests_.push_back(std::move(request));
    return {};
}

std::vector<PublishRequest> RequestQueue::take_all() {
    std::vector<PublishRequest> taken;
    {
        std::lock_guard lock(mutex_);
        taken.assign(std::make_move_iterator(requests_.begin()),
                     std::make_move_iterator(requests_.end()));
        requests_.clear();
    }
    space_.notify_all();
    return taken;
}

void RequestQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Requests not yet sent are dropped, although their `push` succeeded.
        requests_.clear();
    }
    space_.notify_all();
}

}  // namespace zq_mqtt::client_pub::detail
