// The command pool: every task runs, none waits behind a blocked one, and the pool ends only
// once its worker threads have (thread-local cleanups such as a TLS library's included).

#include <gtest/gtest.h>
#include <tandrel_plc_lib/task_pool.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace {

using tandrel_plc_lib::TaskPool;

std::atomic<int> threads_ended{0};

// Takes a while, as a TLS library freeing its per-thread state may, so that a pool that does not
// wait for its threads to end is caught ending first.
struct EndOfThread {
    ~EndOfThread() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        threads_ended.fetch_add(1);
    }
};
thread_local EndOfThread end_of_thread;

TEST(TaskPool, ABlockedTaskDoesNotHoldUpTheNext) {
    TaskPool pool(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    pool.spawn([released] { released.wait(); });
    std::promise<void> ran;
    pool.spawn([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    release.set_value();
}

TEST(TaskPool, EndsOnlyOnceEveryWorkerThreadHasEnded) {
    threads_ended = 0;
    std::mutex mutex;
    std::set<std::thread::id> workers;
    {
        TaskPool pool(2);
        for (int i = 0; i < 3; ++i) {
            pool.spawn([&] {
                (void)&end_of_thread;  // gives the worker its thread-local
                std::lock_guard lock(mutex);
                workers.insert(std::this_thread::get_id());
            });
        }
    }
    EXPECT_EQ(threads_ended.load(), static_cast<int>(workers.size()));
}

}  // namespace
