#pragma once
// Runs each command as a task on a worker thread. Commands may block for seconds (a device
// connecting, an AI answer streaming), so the pool grows a worker whenever none is idle instead
// of queueing behind a blocked one; workers beyond the core set retire after a quiet spell.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace tandrel_plc_lib {

class TaskPool {
  public:
    explicit TaskPool(std::size_t core_workers = 4);
    ~TaskPool();  // waits for running tasks (queued ones still run) and for every worker to end
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void spawn(std::function<void()> task);

  private:
    using Workers = std::list<std::thread>;
    void work(Workers::iterator self);
    // Joins the workers that have left `work`; called with the mutex held.
    void join_retired();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable all_done_;
    std::deque<std::function<void()>> queue_;
    Workers running_;
    // A worker cannot join itself: it leaves its handle here for the next spawn or the
    // destructor, so that every thread has ended (its thread-local cleanups done) before the
    // pool has.
    std::vector<std::thread> retired_;
    std::size_t core_workers_;
    std::size_t workers_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace tandrel_plc_lib
