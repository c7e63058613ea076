#pragma once
// The real program started with --serve, as a browser would find it: its page address read from
// its first line of output. Killed at the end of the test if it is still running.

#include <test_support/child_process.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tandrel_test {

class ServedProgram {
  public:
    static std::expected<ServedProgram, std::string> start();

    pid_t pid() const { return program_->pid(); }
    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    // The next page address the program prints (after a restart), or why there is none.
    std::expected<std::string, std::string> next_url();
    // The wait status once it has ended, or nothing if it still runs at the deadline.
    std::optional<int> wait_exit(std::chrono::milliseconds within) {
        return program_->wait(within);
    }

  private:
    explicit ServedProgram(std::unique_ptr<test_support::ChildProcess> program)
        : program_(std::move(program)) {}

    std::unique_ptr<test_support::ChildProcess> program_;
    std::uint16_t port_ = 0;
    std::string token_;
};

}  // namespace tandrel_test
