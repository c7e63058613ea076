#pragma once
// The events of the local runtime, in the order things happened to it, with the scan thread's
// share kept small: after a good cycle the scan task only hands over the view it published
// (runtime_view.hpp); a thread of this channel writes that cycle's "watch-update" and
// "runtime-state" texts and emits them. A cycle not yet written when the next one is handed
// over is replaced by it, so a page that cannot keep up gets the newest values, never a backlog.
// Every other event of the runtime (stop, single scan, debugging, a failed cycle) is emitted by
// its caller through `in_order`, after the cycle handed over before it. Both are called under
// the runtime lock, which the channel's thread never takes.
//
//   events.hand_over(view, emitter);                     // scan task, under the runtime lock
//   events.in_order([&] { emitter.emit("runtime-state", stopped); });   // under the runtime lock

#include "tandrel_plc_lib/events.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tandrel_plc_lib::state {

struct RuntimeView;

class RuntimeEvents {
  public:
    RuntimeEvents();
    ~RuntimeEvents();
    RuntimeEvents(const RuntimeEvents&) = delete;
    RuntimeEvents& operator=(const RuntimeEvents&) = delete;

    // A good cycle's view, its events to be written and emitted through `emitter`.
    void hand_over(std::shared_ptr<const RuntimeView> view,
                   std::shared_ptr<const EventEmitter> emitter);
    // Emits the cycle handed over and not yet sent, then calls `emit`; nothing of the channel's
    // own is emitted meanwhile.
    void in_order(const std::function<void()>& emit);

  private:
    struct Cycle {
        std::shared_ptr<const RuntimeView> view;
        std::shared_ptr<const EventEmitter> emitter;
    };
    void write_out(std::stop_token stop);
    // With `emitting_` held.
    void send_waiting();

    std::mutex emitting_;  // held while any event of the runtime is emitted
    std::mutex waiting_mutex_;
    std::condition_variable_any handed_over_;
    Cycle waiting_;
    std::jthread writer_;  // last: started once the rest exists, stopped and joined first
};

}  // namespace tandrel_plc_lib::state
