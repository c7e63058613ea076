/*
 * Maps command names to handlers through one constant table and runs the handler that a call
 * names. Both the existence check and the dispatch go through the same lookup, so they cannot
 * disagree about which commands exist. A dispatch normalises the arguments, finds the table entry,
 * then hands the handler a bundle of name, arguments, state and event emitter; an unknown name
 * ends in an error before any handler runs. Events take the opposite way out, serialised to
 * compact JSON before they are emitted.
 */
#include "tandrel_plc_lib/dispatcher.hpp"

#include "tandrel_plc_lib/commands/ai.hpp"
#include "tandrel_plc_lib/commands/compile_commands.hpp"
#include "tandrel_plc_lib/commands/device_deploy.hpp"
#include "tandrel_plc_lib/commands/files.hpp"
#include "tandrel_plc_lib/commands/grpc_target.hpp"
#include "tandrel_plc_lib/commands/io_commands.hpp"
#include "tandrel_plc_lib/commands/runtime_commands.hpp"
#include "tandrel_plc_lib/commands/state_commands.hpp"
#include "tandrel_plc_lib/commands/target_commands.hpp"
#include "tandrel_plc_lib/commands/target_discovery.hpp"
#include "tandrel_plc_lib/commands/watch.hpp"

#include <json_io/write.hpp>

#include <algorithm>
#include <array>

namespace tandrel_plc_lib::commands {
namespace {

// Every command of the backend, as the page calls them, in the order the interface lists them.
constexpr Command command_table[]{
    {"load_project", files::load_project},
    {"save_project", files::save_project},
    {"list_project_files", files::list_project_files},
    {"get_sample_templates", files::get_sample_templates},
    {"open_file", files::open_file},
    {"save_file", files::save_file},
    {"new_file", files::new_file},
    {"compile_source", compile::compile_source},
    {"get_diagnostics", get_diagnostics},
    {"plc_run", runtime::plc_run},
    {"plc_stop", runtime::plc_stop},
    {"plc_step", runtime::plc_step},
    {"get_runtime_state", runtime::get_runtime_state},
    {"set_breakpoint", runtime::set_breakpoint},
    {"clear_breakpoint", runtime::clear_breakpoint},
    {"get_breakpoints", runtime::get_breakpoints},
    {"step_instruction", runtime::step_instruction},
    {"continue_execution", runtime::continue_execution},
    {"get_current_pc_line", runtime::get_current_pc_line},
    {"get_watched_variables", watch::get_watched_variables},
    {"force_variable", watch::force_variable},
    {"unforce_variable", watch::unforce_variable},
    {"configure_io_driver", io::configure_io_driver},
    {"disconnect_io_driver", io::disconnect_io_driver},
    {"get_io_status", io::get_io_status},
    {"io_test_read", io::io_test_read},
    {"io_test_write", io::io_test_write},
    {"get_io_mappings", get_io_mappings},
    {"chat_claude_stream", ai::chat_claude_stream},
    {"chat_ollama_stream", ai::chat_ollama_stream},
    {"target_connect", target::target_connect},
    {"target_disconnect", target::target_disconnect},
    {"target_start", target::target_start},
    {"target_stop", target::target_stop},
    {"target_step", target::target_step},
    {"target_status", target::target_status},
    {"set_target_kind", set_target_kind},
    {"get_target_kind", get_target_kind},
    {"set_remote_breakpoint", target::set_remote_breakpoint},
    {"clear_remote_breakpoint", target::clear_remote_breakpoint},
    {"deploy_to_target", target::deploy_to_target},
    {"deploy_via_grpc", target::deploy_via_grpc},
    {"grpc_start", target::grpc_start},
    {"grpc_stop", target::grpc_stop},
    {"grpc_step", target::grpc_step},
    {"scan_mdns_targets", target::scan_mdns_targets_command},
    {"register_scada_device", target::register_scada_device_command},
};

// Sorting puts equal names side by side, so comparing neighbours is enough: plc_run, plc_stop,
// plc_run sorts to plc_run, plc_run, plc_stop and the first pair matches. It works on a copy of
// the names, which leaves the table in its listed order.
constexpr bool names_are_distinct() {
    std::array<std::string_view, std::size(command_table)> names;
    std::ranges::transform(command_table, names.begin(), &Command::name);
    std::ranges::sort(names);
    return std::ranges::adjacent_find(names) == names.end();
}
// Without this check a second entry of the same name would compile but never run, since the lookup
// stops at the first match.
static_assert(names_are_distinct(), "a command name is listed twice");

}  // namespace
}  // namespace tandrel_plc_lib::commands

namespace tandrel_plc_lib {
namespace {

// The match is exact and case-sensitive. The pointer leads into the constant table, so it stays
// valid for the whole run; null means there is no such command.
const Command* find_command(std::string_view name) {
    const auto* found = std::ranges::find(commands::command_table, name, &Command::name);
    return found == std::end(commands::command_table) ? nullptr : found;
}

}  // namespace

void EventEmitter::emit(std::string_view event, const json_io::Value& payload) const {
    emit_json(event, json_io::write_compact(payload));
}

bool is_command(std::string_view name) {
    return find_command(name) != nullptr;
}

CommandResult dispatch(std::string_view name, const json_io::Value& args, AppState& state,
                       const EventEmitter& events) {
    // Static because the reference below may bind to it, and it saves building an empty object for
    // each call.
    static const json_io::Value no_arguments = json_io::Value::object();
    // Arguments that are null, an array or a plain value count as {}, so a handler can rely on
    // getting an object.
    const json_io::Value& object = args.is_object() ? args : no_arguments;
    const Command* command = find_command(name);
    if (!command) return std::unexpected(command_not_found(name));
    // Passes the name from the table rather than the caller's view, so it does not depend on how
    // long the caller's text lives.
    return command->handler(CommandCall{command->name, object, state, events});
}

// Gives, for example, "Command foo not found" for foo.
std::string command_not_found(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

}  // namespace tandrel_plc_lib
