/*
 * Starts another program with its output, and on request its input, on pipes, and lets a test
 * read, write, signal and reap it. The constructor returns without throwing only after the exec
 * report pipe has closed empty; a failed exec sends its errno through that pipe. Output gathers in
 * output_, where read_line hands out lines by moving lines_taken_ forward. pid_ is positive while
 * the child is unreaped and -1 afterwards, and waiting, signalling and killing all go by it.
 * in_forked_process instead runs a function in a copy of the test process.
 */
#include "test_support/child_process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support {
namespace {

// The test's environment with the given entries replacing those of the same name.
std::vector<std::string> merged_environment(const std::vector<std::string>& own) {
    std::vector<std::string> merged = own;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view inherited(*entry);
        // The name keeps its '=', so an own entry "PATHEXT=1" does not displace the inherited
        // "PATH=...".
        const auto name = inherited.substr(0, inherited.find('=') + 1);
        bool replaced = false;
        for (const std::string& mine : own) replaced = replaced || mine.starts_with(name);
        if (!replaced) merged.emplace_back(inherited);
    }
    return merged;
}

// The result points into `texts`, which must outlive it unchanged; the closing null ends the list
// for exec.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void become(pid_t parent, char* const* argv, char* const* envp, int output, int input,
                         const char* output_path, const char* stderr_path, int exec_failed,
                         bool own_group) {
    // Leading its own group, the child has a group id equal to its pid, which is what signal()
    // relies on.
    if (own_group) ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the test died before the signal was armed
    const int in = input >= 0 ? input : ::open("/dev/null", O_RDONLY);
    // With an output path the pipe's write end is not kept past exec, so the parent's end of the
    // pipe reaches end of file without any data.
    const int out = *output_path ? ::open(output_path, O_WRONLY | O_CREAT | O_TRUNC, 0600) : output;
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    // stderr follows stdout into the file; a stderr path, applied next, takes precedence over
    // this.
    if (*output_path) ::dup2(out, STDERR_FILENO);
    if (*stderr_path) {
        ::dup2(::open(stderr_path, O_WRONLY | O_CREAT | O_APPEND, 0644), STDERR_FILENO);
    }
    // Only the standard three (and the failure report, which closes on exec): whatever else
    // the program has open, it opened itself.
    ::dup2(exec_failed, 3);
    ::close_range(4, ~0U, 0);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    ::execvpe(argv[0], argv, envp);
    // Saved at once, since the write below may change errno.
    const int error = errno;
    [[maybe_unused]] auto written = ::write(3, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, ChildOptions options)
    : own_group_(options.own_group) {
    int output[2] = {-1, -1};
    int input[2] = {-1, -1};
    // Close-on-exec keeps the original pipe ends out of the new program. The copies that dup2
    // makes on the standard descriptors do not inherit the flag and so survive.
    if (::pipe2(output, O_CLOEXEC) != 0 || (options.input && ::pipe2(input, O_CLOEXEC) != 0)) {
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    }
    // Everything that allocates is prepared before the fork, because another thread might hold the
    // allocator's lock at that moment and the child's copy of it would stay locked.
    std::vector<std::string> environment = merged_environment(options.environment);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(environment);
    // A pipe that closes on exec: the child writes its errno there when exec fails.
    int exec_check[2];
    if (::pipe2(exec_check, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(exec_check[0]);
        become(parent, args.data(), envp.data(), output[1], input[0], options.output_path.c_str(),
               options.stderr_path.c_str(), exec_check[1], options.own_group);
    }
    ::close(output[1]);
    output_fd_ = output[0];
    if (options.input) {
        ::close(input[0]);
        input_fd_ = input[1];
    }
    ::close(exec_check[1]);
    if (pid_ < 0) {
        ::close(exec_check[0]);
        throw std::runtime_error("cannot fork for " + argv[0]);
    }
    int exec_error = 0;
    ssize_t got = 0;
    // Blocks until exec closes the child's end (0 bytes) or the errno arrives. The parent had to
    // close its own write end first, or end of file would never come.
    while ((got = ::read(exec_check[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    ::close(exec_check[0]);
    // The child is already exiting, so it is reaped here, before the exception leaves.
    if (got > 0) {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(exec_error));
    }
}

ChildProcess::~ChildProcess() {
    kill();
    if (output_fd_ >= 0) ::close(output_fd_);
    if (input_fd_ >= 0) ::close(input_fd_);
}

// True means reading may go on: data came, the limit passed quietly or a signal interrupted the
// poll. False means end of output or an error.
bool ChildProcess::read_some(std::chrono::milliseconds limit) {
    pollfd entry{output_fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    if (ready <= 0) return ready == 0 || errno == EINTR;
    char buffer[4096];
    const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Taken text stays in output_. With "ab\ncd" the first call returns "ab" and sets lines_taken_ to
// 3; the next finds no newline from there and gives nullopt, leaving "cd" for when its newline
// arrives.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
    read_until([&](const std::string& all) { return all.find('\n', lines_taken_) != all.npos; },
               limit);
    const std::size_t end = output_.find('\n', lines_taken_);
    if (end == std::string::npos) return std::nullopt;
    std::string line = output_.substr(lines_taken_, end - lines_taken_);
    lines_taken_ = end + 1;
    return line;
}

bool ChildProcess::write_input(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(input_fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void ChildProcess::close_input() {
    if (input_fd_ >= 0) ::close(input_fd_);
    // Keeps the destructor or a second call from closing a descriptor number that may by then
    // belong to something else.
    input_fd_ = -1;
}

// Polls without blocking. The result is the raw wait status, not the exit code: on Linux an exit
// with 3 arrives as 768, to be unpacked with WEXITSTATUS.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    std::optional<int> status;
    eventually(
        [&] {
            int raw = 0;
            if (pid_ <= 0 || ::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
            // A reaped pid may be reused by the system, so signal() and kill() must no longer aim
            // at it.
            pid_ = -1;
            status = raw;
            return true;
        },
        limit);
    return status;
}

void ChildProcess::signal(int number) {
    // A negative pid addresses the whole process group, reaching the child's own children too.
    if (pid_ > 0) ::kill(own_group_ ? -pid_ : pid_, number);
}

void ChildProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// The answer travels back over a pipe, and a failure comes back as a text in parentheses. The copy
// leaves through _exit, so it runs no exit handlers inherited from the test.
std::string in_forked_process(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t copy = ::fork();
    if (copy == 0) {
        ::close(channel[0]);
        const std::string answer = body();
        std::string_view left = answer;
        while (!left.empty()) {
            const ssize_t n = ::write(channel[1], left.data(), left.size());
            if (n <= 0) ::_exit(1);
            left.remove_prefix(static_cast<std::size_t>(n));
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[4096];
    // Read to end of file before waiting: an answer larger than the pipe's buffer would otherwise
    // block the copy in write while the parent waits for its exit.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    ::close(channel[0]);
    int status = 0;
    if (copy < 0 || ::waitpid(copy, &status, 0) != copy) return "(the process could not be forked)";
    // Checked first, as the exit status has a meaning only for a process that exited by itself.
    if (WIFSIGNALED(status)) {
        return "(the forked process was ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    }
    if (WEXITSTATUS(status) != 0) return "(the forked process could not answer)";
    return answer;
}

std::string run_command(std::vector<std::string> argv, std::string_view input,
                        std::chrono::milliseconds limit) {
    ChildProcess child(std::move(argv), {.input = true});
    child.write_input(input);
    // A command that reads its input to the end, such as cat, finishes only after this.
    child.close_input();
    std::string output = child.read_until([](const std::string&) { return false; }, limit);
    child.wait(limit);
    return output;
}

}  // namespace test_support
