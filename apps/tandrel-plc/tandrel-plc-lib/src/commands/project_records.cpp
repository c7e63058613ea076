/*
 * Maps the project, file list and sample records to and from JSON through tables that bind each
 * key to a struct member. A table serves every function for its type, so for the project records
 * reading and writing cannot drift apart in their key names. A member added to a struct stays out
 * of the JSON until it gets a row here. File entries and samples are only written, while the three
 * project records go both ways.
 */
#include "tandrel_plc_lib/commands/files.hpp"

#include <json_io/record.hpp>

#include <tuple>

namespace tandrel_plc_lib::commands::files {
namespace {

// The rows are the JSON form of a source: a changed key changes both what is written and what is
// accepted, so projects saved under the old key would no longer match. Only is_active is not
// marked as required.
constexpr std::tuple source_fields{json_io::required("name", &ProjectSource::name),
                                   json_io::required("path", &ProjectSource::path),
                                   json_io::required("content", &ProjectSource::content),
                                   json_io::optional("is_active", &ProjectSource::is_active)};

// The rows are independent of each other: ollama_endpoint is required whatever the provider is,
// and only streaming is not.
constexpr std::tuple ai_settings_fields{
    json_io::required("provider", &ProjectAiSettings::provider),
    json_io::required("model", &ProjectAiSettings::model),
    json_io::optional("streaming", &ProjectAiSettings::streaming),
    json_io::required("ollama_endpoint", &ProjectAiSettings::ollama_endpoint)};

// The file leaves out optional values and lists when there is nothing to say.
constexpr std::tuple project_fields{json_io::required("version", &ProjectFile::version),
                                    json_io::required("files", &ProjectFile::files),
                                    json_io::omittable("io_config", &ProjectFile::io_config),
                                    json_io::omittable("io_mappings", &ProjectFile::io_mappings),
                                    json_io::required("scan_cycle_ms", &ProjectFile::scan_cycle_ms),
                                    json_io::required("max_cycle_ms", &ProjectFile::max_cycle_ms),
                                    json_io::omittable("ai_settings", &ProjectFile::ai_settings),
                                    json_io::omittable("watch_list", &ProjectFile::watch_list),
                                    json_io::omittable("breakpoints", &ProjectFile::breakpoints),
                                    json_io::omittable("target_ip", &ProjectFile::target_ip),
                                    json_io::omittable("scada_url", &ProjectFile::scada_url),
                                    json_io::required("created_at", &ProjectFile::created_at)};

// Only to_json uses this table, so the required rows describe keys in the output and check no
// input.
constexpr std::tuple entry_fields{json_io::required("name", &FileEntry::name),
                                  json_io::required("path", &FileEntry::path),
                                  json_io::required("is_dir", &FileEntry::is_dir)};

// Rows bind keys to members by pointer, so their order need not follow the struct. The struct's
// own order does matter to sample_templates, which fills these records by position.
constexpr std::tuple sample_fields{json_io::required("id", &SampleTemplate::id),
                                   json_io::required("name", &SampleTemplate::name),
                                   json_io::required("description", &SampleTemplate::description),
                                   json_io::required("category", &SampleTemplate::category),
                                   json_io::required("source", &SampleTemplate::source)};

}  // namespace

// Fills a record that the caller has made and reports the outcome as a Status, which must be
// checked before the record is used. The record name is plain text here and does not follow a
// renaming of the type.
json_io::Status read_value(const json_io::Value& v, ProjectSource& s, json_io::Origin origin) {
    return json_io::read_fields(v, origin, "ProjectSource", s, source_fields);
}

json_io::Status read_value(const json_io::Value& v, ProjectAiSettings& a, json_io::Origin origin) {
    return json_io::read_fields(v, origin, "ProjectAiSettings", a, ai_settings_fields);
}

// Uses the same table as the to_json for ProjectFile, so a member with a row there survives saving
// and loading, and one without a row is silently lost.
json_io::Status read_value(const json_io::Value& v, ProjectFile& p, json_io::Origin origin) {
    return json_io::read_fields(v, origin, "ProjectFile", p, project_fields);
}

json_io::Value to_json(const ProjectSource& s) {
    return json_io::write_fields(s, source_fields);
}

json_io::Value to_json(const ProjectAiSettings& a) {
    return json_io::write_fields(a, ai_settings_fields);
}

json_io::Value to_json(const ProjectFile& p) {
    return json_io::write_fields(p, project_fields);
}

json_io::Value to_json(const FileEntry& e) {
    return json_io::write_fields(e, entry_fields);
}

json_io::Value to_json(const SampleTemplate& t) {
    return json_io::write_fields(t, sample_fields);
}

// The list form needs no table: the shape of an element comes from the to_json for a single entry,
// so a new key in entry_fields shows up here as well.
json_io::Value to_json(const std::vector<FileEntry>& entries) {
    return json_io::to_value(entries);
}

json_io::Value to_json(const std::vector<SampleTemplate>& samples) {
    return json_io::to_value(samples);
}

}  // namespace tandrel_plc_lib::commands::files
