#include "python_runtime_service.hpp"

#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zq_grpc_test {

PythonRuntimeService::PythonRuntimeService(const std::string& script_json) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{"/usr/bin/python3", ZQ_GRPC_PYTHON_SERVICE, script_json};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    if (spawned != 0) {
        pid_ = -1;
        return;
    }
    if (auto line = next_line(std::chrono::seconds(20)); line && line->starts_with("PORT ")) {
        port_ = std::stoi(line->substr(5));
    }
}

PythonRuntimeService::~PythonRuntimeService() {
    // Closing its standard input tells the service to stop.
    if (to_child_ >= 0) close(to_child_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (from_child_ >= 0) close(from_child_);
}

std::optional<std::string> PythonRuntimeService::next_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd readable{from_child_, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t got = read(from_child_, chunk, sizeof chunk);
        if (got <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<PythonCall> PythonRuntimeService::next_call(std::chrono::milliseconds timeout) {
    auto line = next_line(timeout);
    if (!line || !line->starts_with("CALL ")) return std::nullopt;
    std::istringstream fields(line->substr(5));
    PythonCall call;
    std::string hex;
    fields >> call.method >> hex >> call.peer;
    for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
        if (!call.request_hex.empty()) call.request_hex += ' ';
        call.request_hex += hex.substr(i, 2);
    }
    return call;
}

}  // namespace zq_grpc_test
