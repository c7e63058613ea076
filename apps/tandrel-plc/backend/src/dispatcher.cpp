#include "tandrel_plc_lib/dispatcher.hpp"

#include <json_io/write.hpp>

#include <stdexcept>

namespace tandrel_plc_lib {

void EventEmitter::emit(std::string_view event, const json_io::Value& payload) const {
    emit_json(event, json_io::write_compact(payload));
}

Dispatcher::Dispatcher() {
    for (std::string_view name : command_names) {
        handlers_.emplace(name, [](const CommandCall& call) -> CommandResult {
            return std::unexpected(
                fmt::format("Command {} is not available in this build yet", call.command));
        });
    }
}

void Dispatcher::set(std::string_view name, CommandHandler handler) {
    auto it = handlers_.find(name);
    if (it == handlers_.end()) throw std::logic_error("not a command: " + std::string(name));
    it->second = std::move(handler);
}

bool Dispatcher::knows(std::string_view name) const {
    return handlers_.contains(name);
}

CommandResult Dispatcher::call(std::string_view name, const json_io::Value& args, AppState& state,
                               const EventEmitter& events) const {
    static const json_io::Value no_arguments = json_io::Value::object();
    const json_io::Value& object = args.is_object() ? args : no_arguments;
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return std::unexpected(command_not_found(name));
    return it->second(CommandCall{it->first, object, state, events});
}

std::string command_not_found(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

}  // namespace tandrel_plc_lib
