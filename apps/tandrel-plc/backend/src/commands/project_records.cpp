/*
 * Converts project files, directory entries and sample templates to JSON, and project files back
 * from it. Reading names the keys a project must have and those it may lack; writing leaves out
 * some of the latter when they are empty. Small overloads for texts, line numbers and breakpoints
 * feed one list template, which the larger records use for their lists.
 */
#include "tandrel_plc_lib/commands/files.hpp"

namespace tandrel_plc_lib::commands::files {

json_io::Status read_value(const json_io::Value& v, ProjectSource& s, json_io::Origin origin) {
    return json_io::read_record(v, origin, "ProjectSource", json_io::required("name", s.name),
                                json_io::required("path", s.path),
                                json_io::required("content", s.content),
                                json_io::optional("is_active", s.is_active));
}

// The provider, the model and the Ollama endpoint are needed once the settings are present at all;
// the settings as a whole are optional in ProjectFile.
json_io::Status read_value(const json_io::Value& v, ProjectAiSettings& a, json_io::Origin origin) {
    return json_io::read_record(
        v, origin, "ProjectAiSettings", json_io::required("provider", a.provider),
        json_io::required("model", a.model), json_io::optional("streaming", a.streaming),
        json_io::required("ollama_endpoint", a.ollama_endpoint));
}

// A key that to_json may leave out has to be optional here, or a saved project could not be loaded
// again.
json_io::Status read_value(const json_io::Value& v, ProjectFile& p, json_io::Origin origin) {
    return json_io::read_record(
        v, origin, "ProjectFile", json_io::required("version", p.version),
        json_io::required("files", p.files), json_io::optional("io_config", p.io_config),
        json_io::optional("io_mappings", p.io_mappings),
        json_io::required("scan_cycle_ms", p.scan_cycle_ms),
        json_io::required("max_cycle_ms", p.max_cycle_ms),
        json_io::optional("ai_settings", p.ai_settings),
        json_io::optional("watch_list", p.watch_list),
        json_io::optional("breakpoints", p.breakpoints),
        json_io::optional("target_ip", p.target_ip), json_io::optional("scada_url", p.scada_url),
        json_io::required("created_at", p.created_at));
}

json_io::Value to_json(const ProjectSource& s) {
    json_io::Value out = json_io::Value::object();
    out.insert("name", s.name);
    out.insert("path", s.path);
    out.insert("content", s.content);
    out.insert("is_active", s.is_active);
    return out;
}

json_io::Value to_json(const ProjectAiSettings& a) {
    json_io::Value out = json_io::Value::object();
    out.insert("provider", a.provider);
    out.insert("model", a.model);
    out.insert("streaming", a.streaming);
    out.insert("ollama_endpoint", a.ollama_endpoint);
    return out;
}

namespace {

// This overload and the next must stand above the list template: argument-dependent lookup does
// not find them for std::string or an integer, so the template sees only what is declared before
// it.
json_io::Value to_json(const std::string& text) {
    return text;
}
json_io::Value to_json(std::uint32_t line) {
    return line;
}
// Declared early because the two need each other: a list of breakpoints goes through the template
// to this overload, which calls the template again for the line numbers.
json_io::Value to_json(const FileBreakpoints& file);

template <typename T>
json_io::Value to_json(const std::vector<T>& items) {
    json_io::Value out = json_io::Value::array();
    for (const T& item : items) out.push_back(to_json(item));
    return out;
}

json_io::Value to_json(const FileBreakpoints& file) {
    json_io::Value out = json_io::Value::array();
    out.push_back(file.first);
    out.push_back(to_json(file.second));
    return out;
}

// Optional values and lists that the file leaves out when there is nothing to say.
template <typename T>
void insert_if_present(json_io::Value& out, std::string key, const std::optional<T>& value) {
    if (value) out.insert(std::move(key), to_json(*value));
}

template <typename T>
void insert_if_not_empty(json_io::Value& out, std::string key, const std::vector<T>& items) {
    // An empty list and a missing one therefore look the same in the file.
    if (!items.empty()) out.insert(std::move(key), to_json(items));
}

}  // namespace

json_io::Value to_json(const ProjectFile& p) {
    json_io::Value out = json_io::Value::object();
    out.insert("version", p.version);
    // Inserted even when empty, since reading requires the key; the same holds for the version,
    // the two cycle times and the creation time.
    out.insert("files", to_json(p.files));
    insert_if_present(out, "io_config", p.io_config);
    insert_if_not_empty(out, "io_mappings", p.io_mappings);
    out.insert("scan_cycle_ms", p.scan_cycle_ms);
    out.insert("max_cycle_ms", p.max_cycle_ms);
    insert_if_present(out, "ai_settings", p.ai_settings);
    insert_if_not_empty(out, "watch_list", p.watch_list);
    insert_if_not_empty(out, "breakpoints", p.breakpoints);
    insert_if_present(out, "target_ip", p.target_ip);
    insert_if_present(out, "scada_url", p.scada_url);
    out.insert("created_at", p.created_at);
    return out;
}

json_io::Value to_json(const FileEntry& e) {
    json_io::Value out = json_io::Value::object();
    out.insert("name", e.name);
    out.insert("path", e.path);
    out.insert("is_dir", e.is_dir);
    return out;
}

json_io::Value to_json(const SampleTemplate& t) {
    json_io::Value out = json_io::Value::object();
    out.insert("id", t.id);
    out.insert("name", t.name);
    out.insert("description", t.description);
    out.insert("category", t.category);
    out.insert("source", t.source);
    return out;
}

// The explicit type argument selects the list template. A plain to_json(entries) would prefer this
// very function and call itself without end.
json_io::Value to_json(const std::vector<FileEntry>& entries) {
    return to_json<FileEntry>(entries);
}

// Names its element type for the same reason as the overload above.
json_io::Value to_json(const std::vector<SampleTemplate>& samples) {
    return to_json<SampleTemplate>(samples);
}

}  // namespace tandrel_plc_lib::commands::files
