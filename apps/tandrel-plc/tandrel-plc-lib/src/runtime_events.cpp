/*
 * Sends each cycle's results to the page from a thread of its own, so a scan need not wait for the
 * writing. hand_over leaves the newest cycle in a single slot and wakes the thread; in_order sends
 * a waiting cycle before its own event.
 */
#include "tandrel_plc_lib/runtime_events.hpp"

#include "tandrel_plc_lib/commands/watch.hpp"
#include "tandrel_plc_lib/runtime_view.hpp"

#include <json_io/write.hpp>

#include <utility>

namespace tandrel_plc_lib::state {

RuntimeEvents::RuntimeEvents()
    : writer_([this](std::stop_token stop) { write_out(std::move(stop)); }) {}

RuntimeEvents::~RuntimeEvents() {
    writer_.request_stop();
    writer_.join();
}

void RuntimeEvents::hand_over(std::shared_ptr<const RuntimeView> view,
                              std::shared_ptr<const EventEmitter> emitter) {
    // Receives a cycle that was not sent in time, which is thereby skipped, and frees it after the
    // lock is released.
    Cycle replaced;
    {
        std::lock_guard lock(waiting_mutex_);
        replaced = std::exchange(waiting_, {std::move(view), std::move(emitter)});
    }
    handed_over_.notify_one();
}

void RuntimeEvents::in_order(const std::function<void()>& emit) {
    std::lock_guard lock(emitting_);
    send_waiting();
    emit();
}

void RuntimeEvents::write_out(std::stop_token stop) {
    for (;;) {
        {
            std::unique_lock lock(waiting_mutex_);
            if (!handed_over_.wait(lock, stop, [&] { return waiting_.view != nullptr; })) return;
        }
        std::lock_guard lock(emitting_);
        send_waiting();
    }
}

void RuntimeEvents::send_waiting() {
    Cycle cycle;
    {
        std::lock_guard lock(waiting_mutex_);
        cycle = std::exchange(waiting_, {});
    }
    // in_order may have emptied the slot between the writer's wake-up and its taking of emitting_.
    if (!cycle.view) return;
    cycle.emitter->emit_json("watch-update", commands::watch::watch_update_json(cycle.view->watch));
    cycle.emitter->emit("runtime-state", commands::runtime::to_json(cycle.view->info));
}

}  // namespace tandrel_plc_lib::state
