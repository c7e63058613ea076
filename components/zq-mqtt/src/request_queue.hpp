#pragma once
// Bounded queue of publish requests from the request handles to the event loop.

#include "zq_mqtt/types.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

namespace zq_mqtt::client_pub::detail {

struct PublishRequest {
    std::string topic;
    std::string payload;
    types::MqttQos qos;
    bool retain;
};

class RequestQueue {
  public:
    explicit RequestQueue(std::size_t capacity) : capacity_(capacity) {}

    // Waits while the queue is full; fails once the event loop has closed it.
    std::expected<void, std::string> push(PublishRequest request);

    // Everything queued so far, without waiting.
    std::vector<PublishRequest> take_all();

    // Called by the event loop when it ends; wakes every waiting sender.
    void close();

  private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable space_;
    std::deque<PublishRequest> requests_;
    bool closed_ = false;
};

}  // namespace zq_mqtt::client_pub::detail
