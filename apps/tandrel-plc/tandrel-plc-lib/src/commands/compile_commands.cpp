#include "tandrel_plc_lib/commands/compile_commands.hpp"

#include "tandrel_plc_lib/commands/compile.hpp"
#include "tandrel_plc_lib/state.hpp"

#include <fmt/format.h>
#include <zq_plc_types/json_form.hpp>
#include <zq_stc/compile.hpp>

#include <malloc.h>
#include <optional>
#include <tuple>
#include <vector>

namespace tandrel_plc_lib::commands::compile {
namespace {

using SourcePair = std::pair<std::string, std::string>;

Diagnostic interface_form(const zq_stc::Diagnostic& d) {
    return {d.severity, d.message, d.line, d.col, d.end_line, d.end_col, d.source};
}

// The module's JSON form, kept as the text it was written as: a tree of its many small values
// would take many times the text's size. The room is reserved generously up front, since pages
// never written cost nothing while growing by doubling would copy the text again and again.
std::string module_text(const zq_plc_types::CompiledModule& module) {
    std::string text;
    text.reserve(4096 + 96 * (module.instructions.size() + module.line_map.size()) +
                 256 * (module.variable_slots.size() + module.pou_table.size() +
                        module.name_constants.size()));
    zq_plc_types::append_json(text, module);
    return text;
}

struct CompileArgs {
    std::string source;
    std::string file_name;
    std::optional<std::vector<SourcePair>> extra_sources;
    // A check of unsaved text (the editor's live check, a generated snippet) must not become
    // what Run, Step and Deploy execute; only its diagnostics are the latest, and only they are
    // answered.
    bool check_only = false;
};

constexpr std::tuple compile_args{json_io::required("source", &CompileArgs::source),
                                  json_io::required("fileName", &CompileArgs::file_name),
                                  json_io::optional("extraSources", &CompileArgs::extra_sources),
                                  json_io::optional("checkOnly", &CompileArgs::check_only)};

}  // namespace

CommandResult compile_source(const CommandCall& call) {
    auto args = call.arguments(compile_args);
    if (!args) return std::unexpected(args.error());
    std::optional<std::vector<SourcePair>>& extra = args->extra_sources;
    std::size_t total_bytes = args->source.size();
    if (extra) {
        for (const auto& [name, text] : *extra) total_bytes += text.size();
    }
    if (total_bytes > max_compile_source_bytes) {
        return std::unexpected(
            fmt::format("the source is too large to compile: {} bytes (the limit is {} MiB)",
                        total_bytes, max_compile_source_bytes >> 20));
    }

    // Compiling takes no lock: a live check and a build may compile side by side, up to the
    // number of turns; further compiles wait for a turn.
    state::CompileTurns& turns = *call.state.compile_turns;
    turns.acquire();
    struct TurnBack {
        state::CompileTurns& turns;
        ~TurnBack() { turns.release(); }
    } turn_back{turns};
    zq_stc::CompileOutput output;
    if (!extra) {
        output = zq_stc::compile(args->source);
    } else {
        std::vector<zq_stc::NamedSource> files;
        files.reserve(1 + extra->size());
        files.push_back({std::move(args->file_name), std::move(args->source)});
        for (auto& [name, text] : *extra) files.push_back({std::move(name), std::move(text)});
        output = zq_stc::compile_project(files);
    }

    // The compiler's working memory and the source are not needed any more; hand them back to
    // the system before the module's text and the reply are written, so that the peaks do not
    // add up.
    args->source = std::string();
    ::malloc_trim(0);

    std::vector<Diagnostic> diagnostics;
    diagnostics.reserve(output.diagnostics.size());
    for (const auto& d : output.diagnostics) diagnostics.push_back(interface_form(d));
    output.diagnostics = {};
    if (args->check_only) {
        // A checked module is neither kept nor sent.
        output.module.reset();
        call.state.compiler->lock()->diagnostics = diagnostics;
        return to_json(CheckResult{output.success, std::move(diagnostics)});
    }
    CompileResult result;
    result.success = output.success;
    result.pou_count = output.pou_count;
    result.variable_count = output.variable_count;
    if (output.module) result.module = json_io::Value::raw_json(module_text(*output.module));
    {
        auto compiler = call.state.compiler->lock();
        compiler->diagnostics = diagnostics;
        if (output.module) {
            compiler->module = std::move(output.module);
            ++compiler->module_version;
        }
    }
    result.diagnostics = std::move(diagnostics);
    return to_json(std::move(result));
}

}  // namespace tandrel_plc_lib::commands::compile
