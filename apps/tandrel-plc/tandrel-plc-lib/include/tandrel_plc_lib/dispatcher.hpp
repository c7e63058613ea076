#pragma once
// The command dispatcher: one table of the 47 commands, each name with its handler, in
// dispatcher.cpp; a command is added there with one line.
//
//   if (!find_command(name)) reply error "Command {name} not found"
//   CommandResult r = dispatch(name, args, state, events);  // runs on the caller's thread
//
// Arguments: one JSON object whose top-level keys are camelCase. Keys no argument names are
// ignored. A key given twice at the top level: the last one counts (as it would in any JSON map);
// records inside an argument refuse duplicate keys themselves. Anything but an object (null or
// missing included) counts as an object without keys. A handler reads all its arguments at once
// into one struct, from a list of its fields:
//
//   struct SaveFileArgs {
//       std::string path;
//       std::string content;
//   };
//   constexpr std::tuple save_file_args{json_io::required("path", &SaveFileArgs::path),
//                                       json_io::required("content", &SaveFileArgs::content)};
//   auto args = call.arguments(save_file_args);   // std::expected<SaveFileArgs, std::string>

#include "tandrel_plc_lib/events.hpp"

#include <fmt/format.h>
#include <json_io/read.hpp>
#include <json_io/record.hpp>
#include <json_io/value.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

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

    // Reads the arguments field by field, in list order; the first failure ends the reading:
    // "invalid args `{key}` for command `{command}`: {reason}". A required argument that is
    // missing: "command {command} missing required key {key}". An optional argument that is
    // missing or null keeps the value the struct starts with.
    template <typename First, typename... Rest>
    std::expected<typename First::record_type, std::string> arguments(
        const std::tuple<First, Rest...>& fields) const {
        typename First::record_type out{};
        std::string failure;
        const auto read = [&](const auto& field) {
            const json_io::Value* value = args.find(field.key);
            const bool required = field.presence == json_io::Presence::Required;
            if (!value || (!required && value->is_null())) {
                if (required) {
                    failure = invalid(field.key, fmt::format("command {} missing required key {}",
                                                             command, field.key));
                }
                return !required;
            }
            using Member = typename std::remove_cvref_t<decltype(field)>::value_type;
            auto member = json_io::read<Member>(*value, json_io::Origin::Value);
            if (!member) {
                failure = invalid(field.key, member.error());
                return false;
            }
            out.*field.member = std::move(*member);
            return true;
        };
        const bool complete =
            std::apply([&](const auto&... field) { return (read(field) && ...); }, fields);
        if (!complete) return std::unexpected(std::move(failure));
        return out;
    }

  private:
    std::string invalid(std::string_view key, std::string_view reason) const {
        return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
    }
};

using CommandHandler = CommandResult (*)(const CommandCall&);

// The things a command acts on: commands of one page that share one of them take effect in the
// order the page sent them (command_order.hpp).
enum ActsOn : unsigned {
    on_nothing = 0,
    on_program = 1u << 0,  // the stored compiled program
    on_runtime = 1u << 1,  // the local runtime
    on_io = 1u << 2,       // the I/O driver with its configuration and mappings
    on_target = 1u << 3,   // the remote target
    on_file = 1u << 4,     // the file its `path` argument names
};

constexpr ActsOn operator|(ActsOn a, ActsOn b) {
    return static_cast<ActsOn>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// A command that ends the scan or continue in progress as soon as it arrives, even while it
// waits behind earlier commands of its page.
enum class Interrupts : bool { no, scan };

// One row of the command table. The name and handler are required, so that a name without a
// handler does not compile.
struct Command {
    consteval Command(std::string_view command_name, CommandHandler command_handler,
                      ActsOn command_acts_on = on_nothing,
                      Interrupts command_interrupts = Interrupts::no)
        : name(command_name),
          handler(command_handler),
          acts_on(command_acts_on),
          interrupts(command_interrupts) {}
    std::string_view name;
    CommandHandler handler;
    ActsOn acts_on;
    Interrupts interrupts;
};

// The table's row of a command; nullptr for a name it does not hold (whole name, case-sensitive).
const Command* find_command(std::string_view name);

// Runs a command on the calling thread; an unknown name fails with command_not_found.
CommandResult dispatch(std::string_view name, const json_io::Value& args, AppState& state,
                       const EventEmitter& events);

// "Command {name} not found"
std::string command_not_found(std::string_view name);

}  // namespace tandrel_plc_lib
