/*
 * Runs a session on its own thread: connects once, reports the outcome through a promise, then
 * sends keep-alives until a stop is requested or one fails. The owner collects the connection
 * result with wait_for_connection().
 */
#include "zq_opcua/ua/session_task.hpp"

#include <condition_variable>
#include <mutex>

namespace zq_opcua::ua {
namespace {

void run(std::stop_token stop, std::shared_ptr<Session> session, Deadline deadline,
         std::promise<std::expected<void, UaError>> connected) {
    auto established = session->establish(deadline);
    bool ok = established.has_value();
    // The result is moved away here, which is why ok is read first.
    connected.set_value(std::move(established));
    if (!ok) return;
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        std::unique_lock lock(mutex);
        // The predicate is always false, so only a stop request or the time-out ends the wait, not
        // a spurious wake-up. The interval is asked for anew each round because a renewal can
        // change the token lifetime.
        wake.wait_for(lock, stop, session->keep_alive_interval(), [] { return false; });
        lock.unlock();
        if (stop.stop_requested() || !session->keep_alive()) return;
    }
}

}  // namespace

SessionTask::SessionTask(std::shared_ptr<Session> session, Deadline deadline) {
    std::promise<std::expected<void, UaError>> connected;
    // The future must be taken before the promise moves into the thread. std::jthread supplies the
    // stop token as the first argument of run.
    connected_ = connected.get_future();
    thread_ = std::jthread(run, std::move(session), deadline, std::move(connected));
}

// Delivers the result once: get() leaves the future invalid, so later calls return nullopt at
// once. Before that, nullopt means the deadline passed first.
std::optional<std::expected<void, UaError>> SessionTask::wait_for_connection(Deadline until) {
    if (!connected_.valid()) return std::nullopt;
    if (connected_.wait_until(until) != std::future_status::ready) return std::nullopt;
    return connected_.get();
}

}  // namespace zq_opcua::ua
