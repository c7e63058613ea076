#pragma once
// The shell's own operations offered to the page beside the backend's commands, called on the
// same WebSocket as "plugin:{plugin}|{command}" (for example "plugin:dialog|open").
//
//   PluginRegistry plugins;
//   plugins.add({"process", {{"restart", restart_handler}}});   // fails for a second "process"
//   if (auto* handler = plugins.find("plugin:process|restart")) (*handler)(args, emit);

#include <json_io/value.hpp>

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tandrel_shell {

using EventSink = std::function<void(std::string_view event, std::string payload_json)>;
using PluginResult = std::expected<json_io::Value, std::string>;
using PluginCommand =
    std::function<PluginResult(const json_io::Value& args, const EventSink& emit)>;

struct Plugin {
    std::string name;
    std::map<std::string, PluginCommand, std::less<>> commands;
};

class PluginRegistry {
  public:
    std::expected<void, std::string> add(Plugin plugin);
    // The handler of a "plugin:{plugin}|{command}" call, or nullptr.
    const PluginCommand* find(std::string_view call) const;
    bool has(std::string_view plugin) const;

  private:
    std::map<std::string, Plugin, std::less<>> plugins_;
};

}  // namespace tandrel_shell
