/*
 * Keeps plugins by name and resolves a call such as "plugin:updater|check" to a command of one of
 * them.
 */
#include "tandrel_shell/plugins.hpp"

namespace tandrel_shell {

std::expected<void, std::string> PluginRegistry::add(Plugin plugin) {
    if (plugins_.contains(plugin.name)) {
        return std::unexpected("plugin " + plugin.name + " is already registered");
    }
    // Copied before the plugin is moved from, so that the key does not depend on the moved value.
    std::string name = plugin.name;
    plugins_.emplace(std::move(name), std::move(plugin));
    return {};
}

const PluginCommand* PluginRegistry::find(std::string_view call) const {
    constexpr std::string_view prefix = "plugin:";
    if (!call.starts_with(prefix)) return nullptr;
    call.remove_prefix(prefix.size());
    // The first bar splits: "plugin:a|b|c" asks plugin "a" for command "b|c".
    auto bar = call.find('|');
    if (bar == std::string_view::npos) return nullptr;
    auto plugin = plugins_.find(call.substr(0, bar));
    if (plugin == plugins_.end()) return nullptr;
    auto command = plugin->second.commands.find(call.substr(bar + 1));
    return command == plugin->second.commands.end() ? nullptr : &command->second;
}

bool PluginRegistry::has(std::string_view plugin) const {
    return plugins_.contains(plugin);
}

}  // namespace tandrel_shell
