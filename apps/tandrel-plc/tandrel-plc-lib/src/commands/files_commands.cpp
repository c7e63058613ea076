// The file, project and sample commands. Each runs on its own worker thread, so the blocking
// file routines are called directly; none of them takes a lock of the state.

#include "tandrel_plc_lib/commands/files.hpp"

#include <fmt/format.h>
#include <json_io/write.hpp>

#include <tuple>

namespace tandrel_plc_lib::commands::files {

// The two stages fail with different prefixes, so the message tells an unreadable file from one
// whose text is not a valid project.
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
    if (pou_type == "program") {
        return fmt::format("PROGRAM {0}\nVAR\n    \nEND_VAR\n\nEND_PROGRAM", name);
    }
    if (pou_type == "function") {
        // A function returns its result by assigning to its own name, so the name appears twice:
        // "Add" yields both "FUNCTION Add : INT" and "Add := 0;".
        return fmt::format(
            "FUNCTION {0} : INT\nVAR_INPUT\n    \nEND_VAR\n\n    {0} := 0;\nEND_FUNCTION", name);
    }
    if (pou_type == "function_block") {
        return fmt::format("FUNCTION_BLOCK {0}\nVAR_INPUT\n    \nEND_VAR\n\nEND_FUNCTION_BLOCK",
                           name);
    }
    // The comparisons are exact and case-sensitive, so "Program" or an empty type ends here too.
    return std::unexpected("Unknown POU type");
}

// Adapts a routine that has no result to the command interface: success is answered by null, and a
// failure passes its text on unchanged.
CommandResult null_or_error(std::expected<void, std::string> outcome) {
    if (!outcome) return std::unexpected(outcome.error());
    return nullptr;
}

struct NewFileArgs {
    std::string name;
    std::string pou_type;
};

// The caller's key is "pouType", in camel case, while the member is pou_type; the pairing here is
// what joins them.
constexpr std::tuple new_file_args{json_io::required("name", &NewFileArgs::name),
                                   json_io::required("pouType", &NewFileArgs::pou_type)};

// Shared by open_file and load_project, which both take nothing but a path.
struct PathArgs {
    std::string path;
};

constexpr std::tuple path_args{json_io::required("path", &PathArgs::path)};

struct SaveFileArgs {
    std::string path;
    std::string content;
};

constexpr std::tuple save_file_args{json_io::required("path", &SaveFileArgs::path),
                                    json_io::required("content", &SaveFileArgs::content)};

struct ListArgs {
    std::string dir;
};

constexpr std::tuple list_args{json_io::required("dir", &ListArgs::dir)};

// The project is read into a ProjectFile along with the arguments, so one that does not fit the
// record is refused before the file is written.
struct SaveProjectArgs {
    std::string path;
    ProjectFile project;
};

constexpr std::tuple save_project_args{json_io::required("path", &SaveProjectArgs::path),
                                       json_io::required("project", &SaveProjectArgs::project)};

}  // namespace

// Only makes the text; nothing is written to disk until the caller saves it with save_file.
CommandResult new_file(const CommandCall& call) {
    auto args = call.arguments(new_file_args);
    if (!args) return std::unexpected(args.error());
    return new_unit_skeleton(args->name, args->pou_type);
}

CommandResult open_file(const CommandCall& call) {
    auto args = call.arguments(path_args);
    if (!args) return std::unexpected(args.error());
    // `args` is local to this call, so its path can be moved out rather than copied.
    return read_text_file_blocking(std::move(args->path));
}

CommandResult save_file(const CommandCall& call) {
    auto args = call.arguments(save_file_args);
    if (!args) return std::unexpected(args.error());
    return null_or_error(write_text_file_blocking(std::move(args->path), std::move(args->content)));
}

CommandResult list_project_files(const CommandCall& call) {
    auto args = call.arguments(list_args);
    if (!args) return std::unexpected(args.error());
    // A folder that cannot be examined gives an empty list and not an error; errors come from a
    // NUL in the path, from opening the folder, or from reading its entries.
    auto entries = list_project_files_blocking(std::move(args->dir));
    if (!entries) return std::unexpected(entries.error());
    return to_json(*entries);
}

CommandResult get_sample_templates(const CommandCall&) {
    return to_json(sample_templates());
}

CommandResult save_project(const CommandCall& call) {
    auto args = call.arguments(save_project_args);
    if (!args) return std::unexpected(args.error());
    // What is saved is the parsed record written out again, not the caller's own JSON text, so the
    // file follows the layout that to_json gives a ProjectFile.
    return null_or_error(write_text_file_blocking(std::move(args->path),
                                                  json_io::write_pretty(to_json(args->project))));
}

CommandResult load_project(const CommandCall& call) {
    auto args = call.arguments(path_args);
    if (!args) return std::unexpected(args.error());
    // The file is parsed into a ProjectFile and turned back into JSON, so the caller receives a
    // checked record and never the raw file text.
    auto project = load_project_blocking(std::move(args->path));
    if (!project) return std::unexpected(project.error());
    return to_json(*project);
}

}  // namespace tandrel_plc_lib::commands::files
