#include "tandrel_plc_lib/task_pool.hpp"

#include <chrono>
#include <system_error>
#include <thread>

namespace tandrel_plc_lib {

TaskPool::TaskPool(std::size_t core_workers) : core_workers_(core_workers) {}

TaskPool::~TaskPool() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    all_done_.wait(lock, [this] { return workers_ == 0; });
    join_retired();
}

void TaskPool::join_retired() {
    for (std::thread& worker : retired_) worker.join();  // each has released the mutex for good
    retired_.clear();
}

void TaskPool::spawn(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Every queued task needs a worker of its own that is free to take it.
    if (idle_ >= queue_.size()) {
        wake_.notify_one();
        return;
    }
    join_retired();
    auto self = running_.emplace(running_.end());
    try {
        *self = std::thread([this, self] { work(self); });  // it waits for the mutex we hold
    } catch (const std::system_error&) {
        // No thread to be had now (memory or the system's limit): the task waits in the queue
        // for a worker that is busy.
        running_.erase(self);
        return;
    }
    ++workers_;
}

void TaskPool::work(Workers::iterator self) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!queue_.empty()) {
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (stopping_) break;
        ++idle_;
        bool woken = wake_.wait_for(lock, std::chrono::seconds(30),
                                    [this] { return !queue_.empty() || stopping_; });
        --idle_;
        if (!woken && workers_ > core_workers_) break;
    }
    retired_.push_back(std::move(*self));
    running_.erase(self);
    --workers_;
    all_done_.notify_all();
}

}  // namespace tandrel_plc_lib
