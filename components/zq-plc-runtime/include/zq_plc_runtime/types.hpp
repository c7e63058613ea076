#pragma once
// The runtime state and cycle statistics that the backend shows to the interface.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zq_plc_runtime::types {

class RuntimeState {
  public:
    enum class Kind { Stopped, Running, Paused, Error };

    static RuntimeState stopped() { return RuntimeState{Kind::Stopped, {}}; }
    static RuntimeState running() { return RuntimeState{Kind::Running, {}}; }
    static RuntimeState paused() { return RuntimeState{Kind::Paused, {}}; }
    static RuntimeState error(std::string message) {
        return RuntimeState{Kind::Error, std::move(message)};
    }

    Kind kind() const { return kind_; }
    // The message of an `Error` state; empty in every other state.
    const std::string& error_message() const { return message_; }
    // "stopped", "running", "paused" or "error".
    std::string_view text() const;

    bool operator==(const RuntimeState&) const = default;

  private:
    RuntimeState(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

struct CycleStats {
    static constexpr std::size_t history_length = 200;

    std::vector<double> cycle_history;  // latest durations in milliseconds, oldest first
    std::uint64_t cycle_count = 0;
    double last_cycle_ms = 0;
    double avg_cycle_ms = 0;
    double max_cycle_ms = 0;

    // Counts one measured cycle into every figure.
    void record(double duration_ms);
};

}  // namespace zq_plc_runtime::types
