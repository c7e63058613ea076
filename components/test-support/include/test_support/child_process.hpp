#pragma once
// A program a test starts: its standard output read back line by line or as a whole, its standard
// input fed or empty. It never outlives the test: it is killed when the object goes, and the
// system kills it when the test process dies first (parent-death signal).

#include "test_support/eventually.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace test_support {

struct ChildOptions {
    // Standard output and error go into this file (created or emptied) instead of back to the
    // test; for servers whose chatter nobody reads.
    std::string output_path{};
    // Standard error is appended to this file; empty: the test's own standard error.
    std::string stderr_path{};
    // Standard input is a pipe that write_input() feeds; otherwise it is empty (/dev/null).
    bool input = false;
    // "NAME=value" entries that replace or add to the test's own environment.
    std::vector<std::string> environment{};
    // A process group of its own, led by the process, so that signal() reaches its children too.
    bool own_group = false;
};

class ChildProcess {
  public:
    // Starts `argv[0]`, found on PATH unless it holds a slash; throws when it cannot start.
    // The parent-death signal follows the thread that starts the process: start it from the
    // test's own thread, not from a helper thread that ends before the process should.
    explicit ChildProcess(std::vector<std::string> argv, ChildOptions options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0; }

    // The next line of standard output without its newline, or nothing when the output closed
    // or no whole line came within the limit.
    std::optional<std::string> read_line(
        std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Reads standard output until `done` holds for all that has been read, the process closes
    // it, or the limit passes; returns all that has been read so far.
    template <typename Done>
    std::string read_until(Done done, std::chrono::milliseconds limit);

    // Writes to standard input (with `input` set); false when the process no longer reads it.
    bool write_input(std::string_view text);
    // Ends standard input, which tells many servers to stop.
    void close_input();

    // Waits for the process to end by itself: its wait status (WIFEXITED, WEXITSTATUS ...), or
    // nothing when it still runs after the limit.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Sends a signal (to its whole group with `own_group`) while it runs.
    void signal(int number);
    // Kills it (SIGKILL) and reaps it.
    void kill();

  private:
    bool read_some(std::chrono::milliseconds limit);  // false once output is closed

    pid_t pid_ = -1;
    bool own_group_ = false;
    int output_fd_ = -1;
    int input_fd_ = -1;
    std::string output_;
    std::size_t lines_taken_ = 0;  // bytes of output_ that read_line has handed out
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

// Runs `body` in a forked copy of the test process and returns the text it answered; when the
// copy ended without answering, a text that says how it ended. For what must not touch the test
// process itself: a network namespace, a peak of memory, dropped privileges, resource limits.
std::string in_forked_process(const std::function<std::string()>& body);

// Runs a command to its end with `input` as its standard input and returns its standard output.
std::string run_command(std::vector<std::string> argv, std::string_view input = {},
                        std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace test_support
