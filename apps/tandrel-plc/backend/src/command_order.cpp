/*
 * Works out which commands must wait for one another and runs them in that order on a pool.
 * command_resources names the things a command touches; submit links a task behind the latest
 * unfinished one with the same page and resource. A task with nothing to wait for goes to the pool
 * at once, and the end of a task releases those behind it. One mutex guards the links, the counts
 * and the table of latest nodes.
 */
#include "tandrel_plc_lib/command_order.hpp"

#include <filesystem>
#include <unordered_map>

namespace tandrel_plc_lib {
namespace {

// Things without an argument: the stored program, the local runtime, the I/O driver with its
// configuration and mappings, and the remote target.
const std::unordered_map<std::string_view, std::vector<std::string>>& fixed_resources() {
    // Built once, on first use. A command that is neither listed here nor names a file gets an
    // empty list and so waits for nothing.
    static const std::unordered_map<std::string_view, std::vector<std::string>> table = [] {
        std::unordered_map<std::string_view, std::vector<std::string>> t;
        for (std::string_view c : {"compile_source", "get_diagnostics"}) t[c] = {"program"};
        for (std::string_view c : {"plc_run", "plc_step"}) t[c] = {"program", "runtime"};
        for (std::string_view c :
             {"plc_stop", "get_runtime_state", "set_breakpoint", "clear_breakpoint",
              "get_breakpoints", "step_instruction", "continue_execution", "get_current_pc_line",
              "get_watched_variables"}) {
            t[c] = {"runtime"};
        }
        // Routed to the local runtime or to the target, depending on the target's state.
        for (std::string_view c : {"force_variable", "unforce_variable"}) {
            t[c] = {"runtime", "target"};
        }
        for (std::string_view c : {"configure_io_driver", "disconnect_io_driver", "get_io_status",
                                   "io_test_read", "io_test_write", "get_io_mappings"}) {
            t[c] = {"io"};
        }
        for (std::string_view c :
             {"target_connect", "target_disconnect", "target_start", "target_stop", "target_step",
              "target_status", "set_target_kind", "get_target_kind", "set_remote_breakpoint",
              "clear_remote_breakpoint", "grpc_start", "grpc_stop", "grpc_step"}) {
            t[c] = {"target"};
        }
        // A deployment also replaces the I/O mapping list.
        for (std::string_view c : {"deploy_to_target", "deploy_via_grpc"}) {
            t[c] = {"target", "io"};
        }
        return t;
    }();
    return table;
}

bool names_a_file(std::string_view command) {
    return command == "open_file" || command == "save_file" || command == "load_project" ||
           command == "save_project";
}

}  // namespace

std::vector<std::string> command_resources(std::string_view command, const json_io::Value& args) {
    if (names_a_file(command)) {
        const json_io::Value* path = args.find("path");
        if (!path || !path->is_string()) return {};  // refused before it touches anything
        std::error_code ec;
        // Different spellings of a path must give one key: with /w as current directory,
        // "src/../main.st" and "main.st" both become "file:/w/main.st". Symbolic links are not
        // resolved.
        std::filesystem::path absolute = std::filesystem::absolute(path->as_string(), ec);
        if (ec) return {"file:" + path->as_string()};
        return {"file:" + absolute.lexically_normal().string()};
    }
    auto it = fixed_resources().find(command);
    return it == fixed_resources().end() ? std::vector<std::string>{} : it->second;
}

// The names in resources must be distinct, as a repeated one would make the node wait for itself.
// The page is part of the key, so tasks of two pages do not hold each other back.
void OrderedTasks::submit(std::uint64_t page, const std::vector<std::string>& resources,
                          std::function<void()> task) {
    auto node = std::make_shared<Node>();
    node->task = std::move(task);
    {
        std::lock_guard lock(mutex_);
        for (const std::string& resource : resources) {
            auto key = std::make_pair(page, resource);
            auto& latest = latest_[key];
            if (latest && !latest->ended) {
                // Two shared resources link the same pair twice: a plc_step behind an unfinished
                // plc_run shares program and runtime, so its count is 2 and it stands twice among
                // the successors.
                latest->successors.push_back(node);
                ++node->waiting;
            }
            latest = node;
            node->keys.push_back(std::move(key));
        }
        // Read under the lock: once it is released, end may bring the count to 0 and start the
        // node, and a later look here would start it a second time.
        if (node->waiting > 0) return;
    }
    start(std::move(node));
}

void OrderedTasks::start(std::shared_ptr<Node> node) {
    pool_.spawn([this, node = std::move(node)] {
        node->task();
        end(node);
    });
}

void OrderedTasks::end(const std::shared_ptr<Node>& node) {
    std::vector<std::shared_ptr<Node>> ready;
    {
        std::lock_guard lock(mutex_);
        node->ended = true;
        for (const auto& key : node->keys) {
            auto it = latest_.find(key);
            // A later submit may have put its own node under this key. That entry must stay, or
            // the next task would not wait for it.
            if (it != latest_.end() && it->second == node) latest_.erase(it);
        }
        for (auto& successor : node->successors) {
            // A successor listed twice goes from 2 to 1 and then to 0, so it is moved out only at
            // its last entry.
            if (--successor->waiting == 0) ready.push_back(std::move(successor));
        }
        node->successors.clear();
    }
    for (auto& successor : ready) start(std::move(successor));
}

}  // namespace tandrel_plc_lib
