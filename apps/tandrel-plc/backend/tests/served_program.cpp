/*
 * Runs the built backend as a child process and reads the page addresses it prints on standard
 * output. start() spawns it with --serve, takes the first line as the URL and splits port and
 * token out of it, and next_url() reads further lines from the same pipe. The object owns the
 * child and the read end: its destructor kills and reaps a child that wait_exit() has not already
 * collected.
 */
#include "served_program.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tandrel_test {

std::expected<ServedProgram, std::string> ServedProgram::start() {
    std::string binary = TANDREL_BINARY_DIR "/apps/tandrel-plc/backend/tandrel-plc";
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; only the duplicate on descriptor 1,
    // which does not inherit the flag, survives the exec.
    if (pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Only the standard three: what else the program has open, it opened itself.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char serve[] = "--serve";
    char* argv[] = {binary.data(), serve, nullptr};
    ServedProgram program;
    int spawned = posix_spawn(&program.pid_, binary.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, a read after the child's exit would block instead of
    // reaching end of file.
    close(out[1]);
    // posix_spawn returns the error number itself and need not set errno.
    if (spawned != 0) {
        close(out[0]);
        return std::unexpected(std::strerror(spawned));
    }
    program.output_ = fdopen(out[0], "r");
    auto url = program.next_url();
    if (!url) return std::unexpected(url.error());
    unsigned port = 0;
    char token[128] = {};
    // The width 127 leaves room for the terminator in token[128].
    if (std::sscanf(url->c_str(), "http://127.0.0.1:%u/?token=%127[0-9a-f]", &port, token) != 2) {
        return std::unexpected("not a page address: " + *url);
    }
    program.port_ = static_cast<std::uint16_t>(port);
    program.token_ = token;
    return program;
}

// The moved-from object keeps -1 and nullptr, so its destructor neither kills the child nor closes
// the stream.
ServedProgram::ServedProgram(ServedProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_(std::exchange(other.output_, nullptr)),
      port_(other.port_),
      token_(std::move(other.token_)) {}

ServedProgram::~ServedProgram() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (output_) fclose(output_);
}

std::expected<std::string, std::string> ServedProgram::next_url() {
    char line[512] = {};
    if (!fgets(line, sizeof line, output_)) return std::unexpected("the program printed nothing");
    std::string url(line);
    while (!url.empty() && url.back() == '\n') url.pop_back();
    return url;
}

// Polls every 10 ms and returns the raw wait status, to be read with WIFEXITED and the like. Once
// the child is reaped, pid_ becomes -1 so that the destructor cannot signal a process that has
// since been given the same id.
std::optional<int> ServedProgram::wait_exit(std::chrono::milliseconds within) {
    auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tandrel_test
