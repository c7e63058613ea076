#pragma once
// A child process for tests: started from an argument list, its standard output collected,
// killed when the object goes.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zq_mqtt_test {

class ChildProcess {
  public:
    // Starts `argv[0]` found on PATH; standard error goes to `stderr_path` when given.
    explicit ChildProcess(std::vector<std::string> argv, const std::string& stderr_path = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads standard output until `done` holds for what has been read, the process closes it,
    // or the deadline passes; returns everything read so far.
    template <typename Done>
    std::string read_until(Done done, std::chrono::milliseconds limit);

    // Waits for the process to end by itself; its exit status, or nothing after the limit.
    std::optional<int> wait(std::chrono::milliseconds limit);

    void terminate();
    bool running() const { return pid_ > 0; }

  private:
    bool read_some(std::chrono::milliseconds limit);  // false once output is closed

    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string output_;
};

template <typename Done>
std::string ChildProcess::read_until(Done done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(output_)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !read_some(left)) break;
    }
    return output_;
}

// Runs a command to its end and returns its standard output.
std::string run_command(std::vector<std::string> argv,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));

// Polls `condition` until it holds or the limit passes.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        struct timespec pause {
            0, 10'000'000
        };
        nanosleep(&pause, nullptr);
    }
    return true;
}

}  // namespace zq_mqtt_test
