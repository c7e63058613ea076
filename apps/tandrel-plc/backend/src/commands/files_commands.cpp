// The file, project and sample commands. Each runs on its own worker thread, so the blocking
// file routines are called directly; none of them takes a lock of the state.

#include "tandrel_plc_lib/commands/files.hpp"

#include <fmt/format.h>
#include <json_io/write.hpp>

namespace tandrel_plc_lib::commands::files {

// The prefix tells the page which step failed: reading the file, or turning its text into a
// ProjectFile. Errors of the second kind cover both broken JSON and a missing required key.
std::expected<ProjectFile, std::string> load_project_blocking(std::string path) {
    auto text = read_text_file_blocking(std::move(path));
    if (!text) return std::unexpected("Failed to read project file: " + text.error());
    auto project = json_io::read_text<ProjectFile>(*text);
    if (!project) return std::unexpected("Failed to parse project file: " + project.error());
    return project;
}

namespace {

// The skeleton of a new unit; "{0}" stands for its name wherever it appears.
std::expected<std::string, std::string> new_unit_skeleton(std::string_view name,
                                                          std::string_view pou_type) {
    // The type is matched exactly, so "Program" ends in the error below. The name goes into the
    // text as given.
    if (pou_type == "program") {
        return fmt::format("PROGRAM {0}\nVAR\n    \nEND_VAR\n\nEND_PROGRAM", name);
    }
    if (pou_type == "function") {
        // A function returns its value by assignment to its own name, so the name is needed twice:
        // "Scale" gives "FUNCTION Scale : INT" and the body line "Scale := 0;".
        return fmt::format(
            "FUNCTION {0} : INT\nVAR_INPUT\n    \nEND_VAR\n\n    {0} := 0;\nEND_FUNCTION", name);
    }
    if (pou_type == "function_block") {
        return fmt::format("FUNCTION_BLOCK {0}\nVAR_INPUT\n    \nEND_VAR\n\nEND_FUNCTION_BLOCK",
                           name);
    }
    return std::unexpected("Unknown POU type");
}

// Gives commands that have nothing to return a JSON null as their success value; an error text
// passes through unchanged.
CommandResult null_or_error(std::expected<void, std::string> outcome) {
    if (!outcome) return std::unexpected(outcome.error());
    return nullptr;
}

}  // namespace

// The handlers capture nothing and work from the call alone. Each reads its arguments before it
// does any work and returns the first argument error it meets.
void register_commands(Dispatcher& d) {
    d.set("new_file", [](const CommandCall& call) -> CommandResult {
        auto name = call.arg<std::string>("name");
        if (!name) return std::unexpected(name.error());
        auto pou_type = call.arg<std::string>("pouType");
        if (!pou_type) return std::unexpected(pou_type.error());
        return new_unit_skeleton(*name, *pou_type);
    });
    d.set("open_file", [](const CommandCall& call) -> CommandResult {
        auto path = call.arg<std::string>("path");
        if (!path) return std::unexpected(path.error());
        // The outcome converts directly into a CommandResult: the text becomes a JSON string and
        // an error stays an error.
        return read_text_file_blocking(std::move(*path));
    });
    d.set("save_file", [](const CommandCall& call) -> CommandResult {
        auto path = call.arg<std::string>("path");
        if (!path) return std::unexpected(path.error());
        // Read before the write starts, so a missing or mistyped content leaves the file
        // untouched.
        auto content = call.arg<std::string>("content");
        if (!content) return std::unexpected(content.error());
        return null_or_error(write_text_file_blocking(std::move(*path), std::move(*content)));
    });
    d.set("list_project_files", [](const CommandCall& call) -> CommandResult {
        auto dir = call.arg<std::string>("dir");
        if (!dir) return std::unexpected(dir.error());
        auto entries = list_project_files_blocking(std::move(*dir));
        if (!entries) return std::unexpected(entries.error());
        return to_json(*entries);
    });
    d.set("get_sample_templates",
          [](const CommandCall&) -> CommandResult { return to_json(sample_templates()); });
    d.set("save_project", [](const CommandCall& call) -> CommandResult {
        auto path = call.arg<std::string>("path");
        if (!path) return std::unexpected(path.error());
        // The argument must read as a full ProjectFile before the file is written. What is saved
        // is the record written out again, not the page's own JSON text.
        auto project = call.arg<ProjectFile>("project");
        if (!project) return std::unexpected(project.error());
        return null_or_error(
            write_text_file_blocking(std::move(*path), json_io::write_pretty(to_json(*project))));
    });
    d.set("load_project", [](const CommandCall& call) -> CommandResult {
        auto path = call.arg<std::string>("path");
        if (!path) return std::unexpected(path.error());
        auto project = load_project_blocking(std::move(*path));
        if (!project) return std::unexpected(project.error());
        // The page gets the record written out again, so optional values without content and empty
        // optional lists are left out here just as in a saved file.
        return to_json(*project);
    });
}

}  // namespace tandrel_plc_lib::commands::files
