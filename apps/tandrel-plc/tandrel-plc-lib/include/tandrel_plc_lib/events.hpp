#pragma once
// Emitting an event only queues it for every connected page: it never blocks and never fails
// the caller. Events and replies leave on one ordered stream, so a command's events reach the
// page before its reply.

#include <json_io/value.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace tandrel_plc_lib {

class EventEmitter {
  public:
    // Receives the event name and the payload as compact JSON text.
    using Sink = std::function<void(std::string_view event, std::string payload_json)>;

    EventEmitter() = default;
    explicit EventEmitter(Sink sink) : sink_(std::move(sink)) {}

    void emit_json(std::string_view event, std::string payload_json) const {
        if (sink_) sink_(event, std::move(payload_json));
    }
    void emit(std::string_view event, const json_io::Value& payload) const;

  private:
    Sink sink_;
};

}  // namespace tandrel_plc_lib
