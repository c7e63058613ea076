/*
 * Routes a command that the page calls by name to the function that carries it out. A table fixed
 * at compile time pairs the names with handlers, the state they act on and, for a few, what they
 * interrupt. dispatch looks the name up, makes sure the handler gets an object as its arguments,
 * and returns the handler's result unchanged; an unknown name becomes an error text. In the other
 * direction, EventEmitter::emit writes a JSON value out as text and passes it on as an event.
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

#include <json_io/shown_text.hpp>
#include <json_io/write.hpp>

#include <algorithm>
#include <array>

namespace tandrel_plc_lib::commands {
namespace {

// Every command of the backend, as the page calls them, in the order the interface lists them,
// with what it acts on. Forcing acts on the runtime or the target, depending on the target's
// state; a deployment also replaces the I/O mapping list.
constexpr Command command_table[]{
    {"load_project", files::load_project, on_file},
    {"save_project", files::save_project, on_file},
    {"list_project_files", files::list_project_files},
    {"get_sample_templates", files::get_sample_templates},
    {"open_file", files::open_file, on_file},
    {"save_file", files::save_file, on_file},
    {"new_file", files::new_file},
    {"compile_source", compile::compile_source, on_program},
    {"get_diagnostics", get_diagnostics, on_program},
    {"plc_run", runtime::plc_run, on_program | on_runtime, Interrupts::scan},
    {"plc_stop", runtime::plc_stop, on_runtime, Interrupts::scan},
    {"plc_step", runtime::plc_step, on_program | on_runtime},
    {"get_runtime_state", runtime::get_runtime_state, on_runtime},
    {"set_breakpoint", runtime::set_breakpoint, on_runtime},
    {"clear_breakpoint", runtime::clear_breakpoint, on_runtime},
    {"get_breakpoints", runtime::get_breakpoints, on_runtime},
    {"step_instruction", runtime::step_instruction, on_runtime},
    {"continue_execution", runtime::continue_execution, on_runtime},
    {"get_current_pc_line", runtime::get_current_pc_line, on_runtime},
    {"get_watched_variables", watch::get_watched_variables, on_runtime},
    {"force_variable", watch::force_variable, on_runtime | on_target},
    {"unforce_variable", watch::unforce_variable, on_runtime | on_target},
    {"configure_io_driver", io::configure_io_driver, on_io},
    {"disconnect_io_driver", io::disconnect_io_driver, on_io},
    {"get_io_status", io::get_io_status, on_io},
    {"io_test_read", io::io_test_read, on_io},
    {"io_test_write", io::io_test_write, on_io},
    {"get_io_mappings", get_io_mappings, on_io},
    {"chat_claude_stream", ai::chat_claude_stream},
    {"chat_ollama_stream", ai::chat_ollama_stream},
    {"target_connect", target::target_connect, on_target},
    {"target_disconnect", target::target_disconnect, on_target},
    {"target_start", target::target_start, on_target},
    {"target_stop", target::target_stop, on_target},
    {"target_step", target::target_step, on_target},
    {"target_status", target::target_status, on_target},
    {"set_target_kind", set_target_kind, on_target},
    {"get_target_kind", get_target_kind, on_target},
    {"set_remote_breakpoint", target::set_remote_breakpoint, on_target},
    {"clear_remote_breakpoint", target::clear_remote_breakpoint, on_target},
    {"deploy_to_target", target::deploy_to_target, on_target | on_io},
    {"deploy_via_grpc", target::deploy_via_grpc, on_target | on_io},
    {"grpc_start", target::grpc_start, on_target},
    {"grpc_stop", target::grpc_stop, on_target},
    {"grpc_step", target::grpc_step, on_target},
    {"scan_mdns_targets", target::scan_mdns_targets_command},
    {"register_scada_device", target::register_scada_device_command},
};

// Sorting brings equal names next to each other, so one pass over neighbours finds a repeat. The
// check matters because find_command stops at the first match: the handler of a second entry with
// the same name would never be reached. It runs during compilation and costs nothing at start-up.
constexpr bool names_are_distinct() {
    std::array<std::string_view, std::size(command_table)> names;
    std::ranges::transform(command_table, names.begin(), &Command::name);
    std::ranges::sort(names);
    return std::ranges::adjacent_find(names) == names.end();
}
static_assert(names_are_distinct(), "a command name is listed twice");

}  // namespace
}  // namespace tandrel_plc_lib::commands

namespace tandrel_plc_lib {

// Compares the whole name, case included, against each entry in turn. The result points into the
// constant table, so it stays valid for the life of the program and must not be freed; null means
// that there is no such command.
const Command* find_command(std::string_view name) {
    const auto* found = std::ranges::find(commands::command_table, name, &Command::name);
    return found == std::end(commands::command_table) ? nullptr : found;
}

// For payloads held as a value. A caller that already has JSON text hands it to emit_json directly
// and saves the conversion, as the watch updates do.
void EventEmitter::emit(std::string_view event, const json_io::Value& payload) const {
    emit_json(event, json_io::write_compact(payload));
}

CommandResult dispatch(std::string_view name, const json_io::Value& args, AppState& state,
                       const EventEmitter& events) {
    // Static, because the reference below may bind to it and is handed on to the handler.
    // Arguments that are null, an array or a plain value are replaced by this empty object, so a
    // handler can look up members without first checking the kind; it then finds them absent.
    static const json_io::Value no_arguments = json_io::Value::object();
    const json_io::Value& object = args.is_object() ? args : no_arguments;
    const Command* command = find_command(name);
    if (!command) return std::unexpected(command_not_found(name));
    // The call carries the name from the table rather than the caller's, whose text may live in a
    // message buffer that goes away sooner.
    return command->handler(CommandCall{command->name, object, state, events});
}

// Separate from dispatch, so that code which calls find_command itself can answer an unknown name
// in the same words.
std::string command_not_found(std::string_view name) {
    return fmt::format("Command {} not found", json_io::shown_text(name));
}

}  // namespace tandrel_plc_lib
