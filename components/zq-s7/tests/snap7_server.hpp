#pragma once
// Runs snap7_server.js (a real S7 server from npm node-snap7) as a child process and talks to
// it over its standard input and output: the port it listens on, and its memory as it sees it.

#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace s7_testing {

class Snap7Server {
  public:
    Snap7Server() {
        int to_child[2], from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        const std::string script = TANDREL_SOURCE_DIR "/components/zq-s7/tests/snap7_server.js";
        char* argv[] = {const_cast<char*>("node"), const_cast<char*>(script.c_str()), nullptr};
        const int spawned = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        if (spawned != 0) throw std::runtime_error("cannot start node");
        input_ = ::fdopen(to_child[1], "w");
        output_ = ::fdopen(from_child[0], "r");
        const std::string ready = line();
        if (!ready.starts_with("READY ")) throw std::runtime_error("S7 server: " + ready);
        port_ = static_cast<std::uint16_t>(std::stoi(ready.substr(6)));
    }

    ~Snap7Server() {
        std::fclose(input_);  // the server stops when its input ends
        std::fclose(output_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    Snap7Server(const Snap7Server&) = delete;
    Snap7Server& operator=(const Snap7Server&) = delete;

    std::uint16_t port() const { return port_; }

    // The server's own bytes of `area` ("inputs", "outputs", "markers"), as lower-case hex.
    std::string get(const std::string& area, int start, int count) {
        return command("get " + area + " " + std::to_string(start) + " " + std::to_string(count));
    }
    void set(const std::string& area, int start, const std::string& hex) {
        command("set " + area + " " + std::to_string(start) + " " + hex);
    }

  private:
    std::string command(const std::string& text) {
        std::fputs((text + "\n").c_str(), input_);
        std::fflush(input_);
        return line();
    }

    std::string line() {
        std::string out;
        for (int c = std::fgetc(output_); c != EOF && c != '\n'; c = std::fgetc(output_)) {
            out.push_back(static_cast<char>(c));
        }
        return out;
    }

    pid_t pid_ = 0;
    std::FILE* input_ = nullptr;
    std::FILE* output_ = nullptr;
    std::uint16_t port_ = 0;
};

}  // namespace s7_testing
