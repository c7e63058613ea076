/*
 * Derives the resources a command touches and runs tasks on a pool so that tasks of one page
 * sharing a resource keep their submission order. A task is linked behind the latest unfinished
 * task for each of its resources, and starts once the last of those has ended. Links, counters and
 * the map of latest tasks change only under the mutex, while tasks are handed to the pool outside
 * it.
 */
#include "tandrel_plc_lib/command_order.hpp"

#include "tandrel_plc_lib/dispatcher.hpp"

#include <filesystem>
#include <utility>

namespace tandrel_plc_lib {

std::vector<std::string> command_resources(std::string_view command, const json_io::Value& args) {
    const Command* row = find_command(command);
    if (!row) return {};
    std::vector<std::string> resources;
    if (row->acts_on & on_file) {
        const json_io::Value* path = args.find("path");
        if (!path || !path->is_string()) return {};  // refused before it touches anything
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(path->as_string(), ec);
        // With /w as working directory, "a/../b.st" and "b.st" both give "file:/w/b.st", so two
        // spellings of one path are ordered together. The normalising is purely textual and does
        // not resolve symbolic links.
        resources.push_back("file:" +
                            (ec ? path->as_string() : absolute.lexically_normal().string()));
    }
    constexpr std::pair<ActsOn, std::string_view> things[]{
        {on_program, "program"}, {on_runtime, "runtime"}, {on_io, "io"}, {on_target, "target"}};
    for (const auto& [bit, name] : things) {
        if (row->acts_on & bit) resources.emplace_back(name);
    }
    return resources;
}

// Names in `resources` must be distinct: a repeated one would find this very node as the latest
// and make it wait for itself. An empty list starts the task at once.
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
                latest->successors.push_back(node);
                // Counts links, not tasks: sharing two resources with the same predecessor adds
                // two entries there and a count of 2, which end() takes down twice.
                ++node->waiting;
            }
            latest = node;
            node->keys.push_back(std::move(key));
        }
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
            // A later submit may have replaced this entry; erasing it then would let a third task
            // overtake the second.
            if (it != latest_.end() && it->second == node) latest_.erase(it);
        }
        for (auto& successor : node->successors) {
            if (--successor->waiting == 0) ready.push_back(std::move(successor));
        }
        node->successors.clear();
    }
    for (auto& successor : ready) start(std::move(successor));
}

}  // namespace tandrel_plc_lib
