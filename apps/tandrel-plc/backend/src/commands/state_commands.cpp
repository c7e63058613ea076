// Commands that only read or set one field of the state.

#include "tandrel_plc_lib/commands/registry.hpp"
#include "tandrel_plc_lib/state.hpp"

namespace tandrel_plc_lib::commands {

// Each handler takes the lock of just the one field it touches, so none of them holds two locks at
// once.
void register_state_commands(Dispatcher& d) {
    d.set("get_diagnostics", [](const CommandCall& call) -> CommandResult {
        return compile::to_json(call.state.compiler->lock()->diagnostics);
    });
    d.set("get_io_mappings", [](const CommandCall& call) -> CommandResult {
        json_io::Value rows = json_io::Value::array();
        for (const io::IoMapping& m : *call.state.io.mappings->lock()) rows.push_back(to_json(m));
        return rows;
    });
    d.set("get_target_kind", [](const CommandCall& call) -> CommandResult {
        return json_io::Value(state::to_string(*call.state.target.kind->lock()));
    });
    d.set("set_target_kind", [](const CommandCall& call) -> CommandResult {
        // The argument is parsed before the lock is taken, so a missing or unreadable kind returns
        // its error and leaves the stored one as it was. Success carries no data and answers null.
        auto kind = call.arg<state::TargetKind>("kind");
        if (!kind) return std::unexpected(kind.error());
        *call.state.target.kind->lock() = *kind;
        return nullptr;
    });
}

}  // namespace tandrel_plc_lib::commands
