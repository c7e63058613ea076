#pragma once
// The command dispatcher: the 47 command names, their handlers and the reading of arguments.
//
//   Dispatcher d;                                   // every name answers "not built" until set
//   d.set("get_diagnostics", [](const CommandCall& call) -> CommandResult { ... });
//   if (!d.knows(name)) reply error "Command {name} not found"
//   CommandResult r = d.call(name, args, context);  // runs on the caller's thread
//
// Arguments: one JSON object whose top-level keys are camelCase. Keys no argument names are
// ignored. A key given twice at the top level: the last one counts (as it would in any JSON map);
// records inside an argument refuse duplicate keys themselves. Anything but an object (null or
// missing included) counts as an object without keys.

#include "tandrel_plc_lib/events.hpp"

#include <fmt/format.h>
#include <json_io/read.hpp>
#include <json_io/value.hpp>

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tandrel_plc_lib {

namespace state {
struct AppState;
}
using state::AppState;

// The result of a command: its JSON value, or the error text handed to the page.
using CommandResult = std::expected<json_io::Value, std::string>;

struct CommandCall {
    std::string_view command;
    const json_io::Value& args;
    AppState& state;
    const EventEmitter& events;

    // A required argument: "invalid args `{key}` for command `{command}`: {reason}".
    template <typename T>
    std::expected<T, std::string> arg(std::string_view key) const {
        const json_io::Value* value = args.find(key);
        if (!value) {
            return std::unexpected(
                invalid(key, fmt::format("command {} missing required key {}", command, key)));
        }
        auto read = json_io::read<T>(*value, json_io::Origin::Value);
        if (!read) return std::unexpected(invalid(key, read.error()));
        return std::move(*read);
    }

    // An optional argument: a missing key or null is absent.
    template <typename T>
    std::expected<std::optional<T>, std::string> optional_arg(std::string_view key) const {
        const json_io::Value* value = args.find(key);
        if (!value || value->is_null()) return std::optional<T>{};
        auto read = json_io::read<T>(*value, json_io::Origin::Value);
        if (!read) return std::unexpected(invalid(key, read.error()));
        return std::optional<T>(std::move(*read));
    }

    std::string invalid(std::string_view key, std::string_view reason) const {
        return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
    }
};

using CommandHandler = std::function<CommandResult(const CommandCall&)>;

// Every command of the backend, as the page calls them.
inline constexpr std::array<std::string_view, 47> command_names{"load_project",
                                                                "save_project",
                                                                "list_project_files",
                                                                "get_sample_templates",
                                                                "open_file",
                                                                "save_file",
                                                                "new_file",
                                                                "compile_source",
                                                                "get_diagnostics",
                                                                "plc_run",
                                                                "plc_stop",
                                                                "plc_step",
                                                                "get_runtime_state",
                                                                "set_breakpoint",
                                                                "clear_breakpoint",
                                                                "get_breakpoints",
                                                                "step_instruction",
                                                                "continue_execution",
                                                                "get_current_pc_line",
                                                                "get_watched_variables",
                                                                "force_variable",
                                                                "unforce_variable",
                                                                "configure_io_driver",
                                                                "disconnect_io_driver",
                                                                "get_io_status",
                                                                "io_test_read",
                                                                "io_test_write",
                                                                "get_io_mappings",
                                                                "chat_claude_stream",
                                                                "chat_ollama_stream",
                                                                "target_connect",
                                                                "target_disconnect",
                                                                "target_start",
                                                                "target_stop",
                                                                "target_step",
                                                                "target_status",
                                                                "set_target_kind",
                                                                "get_target_kind",
                                                                "set_remote_breakpoint",
                                                                "clear_remote_breakpoint",
                                                                "deploy_to_target",
                                                                "deploy_via_grpc",
                                                                "grpc_start",
                                                                "grpc_stop",
                                                                "grpc_step",
                                                                "scan_mdns_targets",
                                                                "register_scada_device"};

class Dispatcher {
  public:
    Dispatcher();

    // Installs the handler of one of the 47 commands.
    void set(std::string_view name, CommandHandler handler);

    // Whole-name, case-sensitive match against the 47 commands.
    bool knows(std::string_view name) const;

    // Runs a known command on the calling thread.
    CommandResult call(std::string_view name, const json_io::Value& args, AppState& state,
                       const EventEmitter& events) const;

  private:
    std::unordered_map<std::string_view, CommandHandler> handlers_;
};

// "Command {name} not found"
std::string command_not_found(std::string_view name);

}  // namespace tandrel_plc_lib
