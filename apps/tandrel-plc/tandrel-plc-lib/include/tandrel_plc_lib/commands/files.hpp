#pragma once
// Project files, single sources, the project folder listing and the built-in samples.
//
//   auto project = files::load_project_blocking("plant.tandrl");     // or the error text
//   files::write_text_file_blocking("plant.tandrl", json_io::write_pretty(to_json(*project)));
//
// Nothing here touches AppState: the page moves values between a project and the state itself.
// Paths are used as given (no extension added, no folder created, relative to the working
// folder); a path holding a NUL character is refused rather than cut short by the system.

#include "tandrel_plc_lib/commands/io.hpp"
#include "tandrel_plc_lib/dispatcher.hpp"

#include <json_io/read.hpp>
#include <json_io/value.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel_plc_lib::commands::files {

struct ProjectSource {
    std::string name;
    std::string path;
    std::string content;
    bool is_active = false;
    friend bool operator==(const ProjectSource&, const ProjectSource&) = default;
};

struct ProjectAiSettings {
    std::string provider;
    std::string model;
    bool streaming = false;
    std::string ollama_endpoint;
    friend bool operator==(const ProjectAiSettings&, const ProjectAiSettings&) = default;
};

// Breakpoint lines of one source file.
using FileBreakpoints = std::pair<std::string, std::vector<std::uint32_t>>;

struct ProjectFile {
    std::string version;
    std::vector<ProjectSource> files;
    std::optional<io::IoDriverConfig> io_config;
    std::vector<io::IoMapping> io_mappings;
    std::uint64_t scan_cycle_ms = 0;
    std::uint64_t max_cycle_ms = 0;
    std::optional<ProjectAiSettings> ai_settings;
    std::vector<std::string> watch_list;
    std::vector<FileBreakpoints> breakpoints;
    std::optional<std::string> target_ip;
    std::optional<std::string> scada_url;
    std::string created_at;
    friend bool operator==(const ProjectFile&, const ProjectFile&) = default;
};

struct FileEntry {
    std::string name;
    std::string path;
    bool is_dir = false;
};

struct SampleTemplate {
    std::string id;
    std::string name;
    std::string description;
    std::string category;
    std::string source;
};

// Object form in any key order (unknown keys skipped), or an array of the values in key order.
json_io::Status read_value(const json_io::Value& v, ProjectSource& out, json_io::Origin origin);
json_io::Status read_value(const json_io::Value& v, ProjectAiSettings& out, json_io::Origin origin);
json_io::Status read_value(const json_io::Value& v, ProjectFile& out, json_io::Origin origin);

// Keys in their fixed order; absent optional values and empty lists are left out.
json_io::Value to_json(const ProjectSource& source);
json_io::Value to_json(const ProjectAiSettings& settings);
json_io::Value to_json(const ProjectFile& project);
json_io::Value to_json(const FileEntry& entry);
json_io::Value to_json(const SampleTemplate& sample);
json_io::Value to_json(const std::vector<FileEntry>& entries);
json_io::Value to_json(const std::vector<SampleTemplate>& samples);

// File errors read "{system description} (os error {n})"; only loading a project puts a prefix
// ("Failed to read project file: ", "Failed to parse project file: ") before its reasons.
// Only regular files are read or written (others fail with `not_regular_file_text`), and a file
// above `max_text_file_bytes` is not read: a whole file travels to the page in one reply.
inline constexpr std::uint64_t max_text_file_bytes = 32u << 20;
inline constexpr std::string_view not_regular_file_text =
    "not a regular file (devices, pipes and sockets cannot be opened or saved)";
std::expected<ProjectFile, std::string> load_project_blocking(std::string path);
std::expected<std::string, std::string> read_text_file_blocking(std::string path);
// Replaces the file's content as a whole: a save that fails leaves the old content in place.
std::expected<void, std::string> write_text_file_blocking(std::string path, std::string text);

// One folder level, hidden names skipped, folders first, then by lower-cased name.
std::expected<std::vector<FileEntry>, std::string> list_project_files_blocking(std::string dir);

// The eight built-in Structured Text programs, in their fixed order.
std::vector<SampleTemplate> sample_templates();

CommandResult new_file(const CommandCall& call);
CommandResult open_file(const CommandCall& call);
CommandResult save_file(const CommandCall& call);
CommandResult list_project_files(const CommandCall& call);
CommandResult get_sample_templates(const CommandCall& call);
CommandResult save_project(const CommandCall& call);
CommandResult load_project(const CommandCall& call);

}  // namespace tandrel_plc_lib::commands::files
