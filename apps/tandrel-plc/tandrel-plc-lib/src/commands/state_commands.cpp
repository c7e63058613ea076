/*
 * Answers commands that read the compiler's diagnostics, the I/O mappings and the target kind, or
 * set that kind. Each handler locks just the piece of shared state it touches, for a single
 * expression.
 */
#include "tandrel_plc_lib/commands/state_commands.hpp"

#include "tandrel_plc_lib/state.hpp"

#include <tuple>

namespace tandrel_plc_lib::commands {
namespace {

struct TargetKindArgs {
    state::TargetKind kind{};
};

constexpr std::tuple target_kind_args{json_io::required("kind", &TargetKindArgs::kind)};

}  // namespace

CommandResult get_diagnostics(const CommandCall& call) {
    return compile::to_json(call.state.compiler->lock()->diagnostics);
}

CommandResult get_io_mappings(const CommandCall& call) {
    return json_io::to_value(*call.state.io.mappings->lock());
}

CommandResult get_target_kind(const CommandCall& call) {
    return json_io::Value(state::to_string(*call.state.target.kind->lock()));
}

CommandResult set_target_kind(const CommandCall& call) {
    // Read before the lock is taken, so a refused argument leaves the old kind in place.
    auto args = call.arguments(target_kind_args);
    if (!args) return std::unexpected(args.error());
    *call.state.target.kind->lock() = args->kind;
    return nullptr;
}

}  // namespace tandrel_plc_lib::commands
