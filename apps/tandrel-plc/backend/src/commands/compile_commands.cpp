/*
 * Compiles source text sent by the page and answers with diagnostics, counts and the module as
 * JSON. The handler reads its arguments first, compiles without a lock, builds the reply record
 * and only then locks the compiler state to store the outcome. A failed compile is still an
 * ordinary answer with success false; call errors come from unreadable arguments.
 */
#include "tandrel_plc_lib/commands/compile_commands.hpp"

#include "tandrel_plc_lib/commands/compile.hpp"
#include "tandrel_plc_lib/state.hpp"

#include <json_io/parse.hpp>
#include <zq_plc_types/json_form.hpp>
#include <zq_stc/compile.hpp>

namespace tandrel_plc_lib::commands::compile {
namespace {

using SourcePair = std::pair<std::string, std::string>;

Diagnostic interface_form(const zq_stc::Diagnostic& d) {
    return {d.severity, d.message, d.line, d.col, d.end_line, d.end_col, d.source};
}

CommandResult compile_source(const CommandCall& call) {
    auto source = call.arg<std::string>("source");
    if (!source) return std::unexpected(source.error());
    auto file_name = call.arg<std::string>("fileName");
    if (!file_name) return std::unexpected(file_name.error());
    auto extra = call.optional_arg<std::vector<SourcePair>>("extraSources");
    if (!extra) return std::unexpected(extra.error());
    // A check of unsaved text (the editor's live check, a generated snippet) must not become
    // what Run, Step and Deploy execute; only its diagnostics are the latest.
    auto check_only = call.optional_arg<bool>("checkOnly");
    if (!check_only) return std::unexpected(check_only.error());

    // Compiling takes no lock: a live check and a build may compile side by side.
    zq_stc::CompileOutput output;
    // An absent or null list compiles the source alone, without its file name. An empty list still
    // takes the project path, with one named file.
    if (!*extra) {
        output = zq_stc::compile(*source);
    } else {
        std::vector<zq_stc::NamedSource> files;
        files.reserve(1 + (*extra)->size());
        files.push_back({std::move(*file_name), std::move(*source)});
        for (auto& [name, text] : **extra) files.push_back({std::move(name), std::move(text)});
        output = zq_stc::compile_project(files);
    }

    CompileResult result;
    result.success = output.success;
    result.pou_count = output.pou_count;
    result.variable_count = output.variable_count;
    result.diagnostics.reserve(output.diagnostics.size());
    for (const auto& d : output.diagnostics) result.diagnostics.push_back(interface_form(d));
    // The JSON form must be made before the module is moved into the state below; doing it here
    // also keeps this work outside the lock.
    if (output.module) {
        result.module = *json_io::parse(zq_plc_types::module_json(*output.module));
    }
    {
        auto compiler = call.state.compiler->lock();
        // Copied, because the reply still needs them. They replace the former diagnostics on each
        // compile, while the stored module stays until a build that is not a check yields a new
        // one.
        compiler->diagnostics = result.diagnostics;
        if (output.module && !check_only->value_or(false)) {
            compiler->module = std::move(output.module);
        }
    }
    return to_json(result);
}

}  // namespace

void register_commands(Dispatcher& d) {
    d.set("compile_source", compile_source);
}

}  // namespace tandrel_plc_lib::commands::compile
