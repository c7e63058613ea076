/*
 * Starts a program with its standard output on a pipe, gathers that output within time limits and
 * reaps the process. pid_ is positive only until the child has been reaped: wait() and terminate()
 * then set it to -1, so no signal goes to an id the system may have reused.
 */
#include "child_process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zq_mqtt_test {

ChildProcess::ChildProcess(std::vector<std::string> argv, const std::string& stderr_path) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 stays open across exec, while both original pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!stderr_path.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If this end stayed open here, reading would never reach the end of the output.
    close(pipe_fds[1]);
    stdout_fd_ = pipe_fds[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    terminate();
    if (stdout_fd_ >= 0) close(stdout_fd_);
}

bool ChildProcess::read_some(std::chrono::milliseconds limit) {
    pollfd pfd{stdout_fd_, POLLIN, 0};
    int ready = ::poll(&pfd, 1, static_cast<int>(limit.count()));
    // A time-out or an interrupted poll is not the end of the output; read_until goes on until its
    // own deadline.
    if (ready <= 0) return ready == 0 || errno == EINTR;
    char buffer[4096];
    ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    std::optional<int> status;
    eventually(
        [&] {
            int raw = 0;
            if (pid_ <= 0 || waitpid(pid_, &raw, WNOHANG) != pid_) return false;
            pid_ = -1;
            // Death by signal becomes 128 plus its number, as in a shell: SIGKILL (9) gives 137.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return true;
        },
        limit);
    return status;
}

void ChildProcess::terminate() {
    if (pid_ <= 0) return;
    // SIGKILL: mosquitto_sub can deadlock in its own SIGTERM handler.
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    pid_ = -1;
}

std::string run_command(std::vector<std::string> argv, std::chrono::milliseconds limit) {
    ChildProcess child(std::move(argv));
    // The condition never holds, so reading ends when the output closes or the limit passes. The
    // wait below then gets the full limit again.
    std::string output = child.read_until([](const std::string&) { return false; }, limit);
    child.wait(limit);
    return output;
}

}  // namespace zq_mqtt_test
