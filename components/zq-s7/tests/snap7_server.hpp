#pragma once
// Runs snap7_server.js (a real S7 server from npm node-snap7) as a child process and talks to
// it over its standard input and output: the port it listens on, and its memory as it sees it.

#include <test_support/child_process.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace s7_testing {

class Snap7Server {
  public:
    Snap7Server()
        : server_({"node", TANDREL_SOURCE_DIR "/components/zq-s7/tests/snap7_server.js"},
                  {.input = true}) {
        const std::string ready = line();
        if (!ready.starts_with("READY ")) throw std::runtime_error("S7 server: " + ready);
        port_ = static_cast<std::uint16_t>(std::stoi(ready.substr(6)));
    }

    ~Snap7Server() {
        server_.close_input();  // the server stops when its input ends
        server_.wait(std::chrono::seconds(20));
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
        server_.write_input(text + "\n");
        return line();
    }

    std::string line() { return server_.read_line().value_or(""); }

    test_support::ChildProcess server_;
    std::uint16_t port_ = 0;
};

}  // namespace s7_testing
