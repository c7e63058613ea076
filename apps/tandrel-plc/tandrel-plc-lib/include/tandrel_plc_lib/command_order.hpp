#pragma once
// Commands of one page that act on the same thing take effect in the order the page sent them;
// the rest run side by side. A command acts on the things its row of the command table names
// (a file by its path, the compiled program, the local runtime, the I/O driver, the remote
// target: dispatcher.cpp) and starts once
// every earlier command of its page that shares one of them has ended. Nothing blocks a worker
// while it waits: a command is handed to the pool only when it may start.
//
//   OrderedTasks order(pool);
//   order.submit(page, command_resources(cmd, args), [=] { run the command });

#include "tandrel_plc_lib/task_pool.hpp"

#include <json_io/value.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel_plc_lib {

// What a command acts on; empty for commands that depend on nothing another command does.
std::vector<std::string> command_resources(std::string_view command, const json_io::Value& args);

class OrderedTasks {
  public:
    explicit OrderedTasks(TaskPool& pool) : pool_(pool) {}

    void submit(std::uint64_t page, const std::vector<std::string>& resources,
                std::function<void()> task);

  private:
    struct Node {
        std::function<void()> task;
        std::vector<std::pair<std::uint64_t, std::string>> keys;
        std::size_t waiting = 0;  // earlier commands not yet ended
        std::vector<std::shared_ptr<Node>> successors;
        bool ended = false;
    };
    void start(std::shared_ptr<Node> node);
    void end(const std::shared_ptr<Node>& node);

    TaskPool& pool_;
    std::mutex mutex_;
    // The latest command of each page and thing, while it has not ended.
    std::map<std::pair<std::uint64_t, std::string>, std::shared_ptr<Node>> latest_;
};

}  // namespace tandrel_plc_lib
