// The project file record: its readers (object and array forms, defaults, every refusal with
// its position) and its compact and pretty forms.

#include "tandrel_plc_lib/commands/files.hpp"

#include <gtest/gtest.h>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>

using tandrel_plc_lib::commands::files::ProjectFile;

namespace {

std::expected<ProjectFile, std::string> read_text(std::string_view text) {
    return json_io::read_text<ProjectFile>(text);
}

// One input and the exact message it must be refused with, position included.
struct Refusal {
    const char* text;
    const char* reason;
};

}  // namespace

// Columns count from 1 and point to where the reader stood when it gave up. A missing field is
// reported at the closing brace: the first text is 66 characters long, hence column 66. A bad
// number is reported at its last character, so the -1 in columns 45 and 46 gives 46. A duplicate
// field is reported at the closing quote of the second key, and trailing characters at the first
// extra one.
TEST(ProjectFileReader, RefusesEachDefectWithItsPosition) {
    // In array form, the length in the message is the index of the first absent element that has
    // no default, not the number given. ["0.4",[]] holds two elements, but io_config and
    // io_mappings may be left out, so the reader stops at index 4, scan_cycle_ms, and reports 4.
    // For the same reason a source of two elements reports 2, its missing content. The number
    // cases sit at the edges of the types: 4294967296 is one more than a u32 can hold.
    const Refusal cases[] = {
        {R"({"version":"0.4","files":[],"scan_cycle_ms":10,"max_cycle_ms":100})",
         "missing field `created_at` at line 1 column 66"},
        {R"({"files":[],"scan_cycle_ms":10,"max_cycle_ms":100,"created_at":"t"})",
         "missing field `version` at line 1 column 67"},
        {R"({"version":"0.4","files":[],"files":[],"scan_cycle_ms":1,"max_cycle_ms":1,"created_at":"t"})",
         "duplicate field `files` at line 1 column 35"},
        {"{\n  \"version\": \"0.4\",\n  \"files\": [],\n  \"scan_cycle_ms\": 10.5,\n"
         "  \"max_cycle_ms\": 100,\n  \"created_at\": \"t\"\n}",
         "invalid type: floating point `10.5`, expected u64 at line 4 column 23"},
        {R"({"version":"0.4","files":[],"scan_cycle_ms":-1,"max_cycle_ms":100,"created_at":"t"})",
         "invalid value: integer `-1`, expected u64 at line 1 column 46"},
        {R"({"version":"0.4","files":[],"scan_cycle_ms":"10","max_cycle_ms":100,"created_at":"t"})",
         "invalid type: string \"10\", expected u64 at line 1 column 48"},
        {R"({"version":"0.4","files":[],"io_mappings":null,"scan_cycle_ms":1,"max_cycle_ms":1,"created_at":"t"})",
         "invalid type: null, expected a sequence at line 1 column 46"},
        {R"({"version":"0.4","files":{},"scan_cycle_ms":1,"max_cycle_ms":1,"created_at":"t"})",
         "invalid type: map, expected a sequence at line 1 column 25"},
        {R"({"version":"0.4","files":[5],"scan_cycle_ms":1,"max_cycle_ms":1,"created_at":"t"})",
         "invalid type: integer `5`, expected struct ProjectSource at line 1 column 27"},
        {R"({"version":"0.4","files":[{"name":"a","path":"b","content":"c","is_active":"yes"}],"scan_cycle_ms":1,"max_cycle_ms":1,"created_at":"t"})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 80"},
        {R"({"version":"0.4","files":[["a","b"]],"scan_cycle_ms":1,"max_cycle_ms":1,"created_at":"t"})",
         "invalid length 2, expected struct ProjectSource with 4 elements at line 1 column 35"},
        {R"({"version":"0.4","files":[],"scan_cycle_ms":1,"max_cycle_ms":1,"breakpoints":[["a.st",[3,-3]]],"created_at":"t"})",
         "invalid value: integer `-3`, expected u32 at line 1 column 91"},
        {R"({"version":"0.4","files":[],"scan_cycle_ms":1,"max_cycle_ms":1,"breakpoints":[["a.st",[4294967296]]],"created_at":"t"})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 97"},
        {R"({"version":"0.4","files":[],"scan_cycle_ms":1,"max_cycle_ms":1,"ai_settings":{"provider":"ollama","model":"m"},"created_at":"t"})",
         "missing field `ollama_endpoint` at line 1 column 110"},
        {R"({"version":"0.4","files":[],"scan_cycle_ms":1,"max_cycle_ms":1,"ai_settings":["ollama","m",true],"created_at":"t"})",
         "invalid length 3, expected struct ProjectAiSettings with 4 elements at line 1 column 96"},
        {R"({"version":"0.4","files":[],"io_config":{"protocol":"modbus","host":"h"},"scan_cycle_ms":1,"max_cycle_ms":1,"created_at":"t"})",
         "missing field `port` at line 1 column 72"},
        {R"(5)", "invalid type: integer `5`, expected struct ProjectFile at line 1 column 1"},
        {R"(["0.4",[],null,[],1,1,null,[],[],null,null])",
         "invalid length 11, expected struct ProjectFile with 12 elements at line 1 column 43"},
        {R"(["0.4",[]])",
         "invalid length 4, expected struct ProjectFile with 12 elements at line 1 column 10"},
        {R"(["0.4",[],null,[],1,1,null,[],[],null,null,"t",7])",
         "trailing characters at line 1 column 48"},
        {R"({"version":"0.4",)", "EOF while parsing an object at line 1 column 17"},
        {R"({"version":})", "expected value at line 1 column 12"},
        {R"({"version":"0.4","files":[],"scan_cycle_ms":1,"max_cycle_ms":1,"created_at":"t",})",
         "trailing comma at line 1 column 81"},
        {R"({"version":"0.4","files":[],"scan_cycle_ms":1,"max_cycle_ms":1,"created_at":"t"} x)",
         "trailing characters at line 1 column 82"},
    };
    for (const Refusal& c : cases) {
        auto read = read_text(c.text);
        // Asserted because error() may not be called on a result that holds a value. An accepted
        // text therefore ends the whole loop, while a wrong message below lets the remaining cases
        // run.
        ASSERT_FALSE(read.has_value()) << c.text;
        EXPECT_EQ(read.error(), c.reason) << c.text;
    }
}

// The same 13-element array is refused as "trailing characters" when read from text. Here it is
// already parsed, so no position is left to report and the whole length is known, which gives a
// different message.
TEST(ProjectFileReader, ArgumentValueIsReadWithoutPositions) {
    auto value = json_io::parse(R"(["0.4",[],null,[],1,1,null,[],[],null,null,"t",7])");
    ASSERT_TRUE(value.has_value());
    auto read = json_io::read<ProjectFile>(*value);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "invalid length 13, expected fewer elements in array");

    // Several required fields are absent, and the first in the record's order is named: files
    // comes before scan_cycle_ms, max_cycle_ms and created_at.
    auto missing = json_io::read<ProjectFile>(*json_io::parse(R"({"version":"0.4"})"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "missing field `files`");
}

// The keys are deliberately out of the record's order, and execution_mode and target_kind are not
// among its twelve fields: unknown keys are skipped whatever their value, nested ones included.
// The literal is raw, so \n reaches the reader as a JSON escape.
TEST(ProjectFileReader, FillsDefaultsAndKeepsEmptyTexts) {
    auto read = read_text(R"({
      "created_at": "2026-01-02T03:04:05.678Z", "version": "9.9",
      "files": [{"name": "main.st", "path": "/p/main.st", "content": "PROGRAM P\nEND_PROGRAM"}],
      "scan_cycle_ms": 10, "max_cycle_ms": 100,
      "io_config": null, "target_ip": "", "scada_url": null,
      "ai_settings": {"provider": "claude", "model": "m", "ollama_endpoint": "localhost:11434"},
      "execution_mode": {"whatever": [1, 2, {"x": null}]}, "target_kind": "Grpc"
    })");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->version, "9.9");
    ASSERT_EQ(read->files.size(), 1u);
    EXPECT_FALSE(read->files[0].is_active);
    // An explicit null reads as an absent optional. This holds for optional fields only: a null
    // io_mappings is refused in the cases above.
    EXPECT_FALSE(read->io_config.has_value());
    EXPECT_TRUE(read->io_mappings.empty());
    ASSERT_TRUE(read->ai_settings.has_value());
    EXPECT_FALSE(read->ai_settings->streaming);
    // An empty text is a value of its own, distinct from null or a missing key, and must survive
    // being written back.
    EXPECT_EQ(read->target_ip, std::optional<std::string>(""));
    EXPECT_FALSE(read->scada_url.has_value());

    // Writing follows the record's order, not the input's. Absent optionals and empty lists such
    // as io_mappings, watch_list and breakpoints are left out, while false flags are written even
    // if the input omitted them. target_ip stays as "" because it holds a value.
    EXPECT_EQ(json_io::write_compact(to_json(*read)),
              R"({"version":"9.9","files":[{"name":"main.st","path":"/p/main.st","content":)"
              R"("PROGRAM P\nEND_PROGRAM","is_active":false}],"scan_cycle_ms":10,)"
              R"("max_cycle_ms":100,"ai_settings":{"provider":"claude","model":"m",)"
              R"("streaming":false,"ollama_endpoint":"localhost:11434"},"target_ip":"",)"
              R"("created_at":"2026-01-02T03:04:05.678Z"})");
}

TEST(ProjectFileReader, ArrayFormReadsLikeObjectForm) {
    // Elements are matched by position, so this text fixes the field order. The first source has
    // three elements and takes the default for is_active; the second gives all four.
    auto from_array = read_text(
        R"(["0.4",[["a","/a","x"],["b","/b","y",true]],{"protocol":"s7","host":"h","port":102},)"
        R"([["v","input","1","gpio","%I0"]],18446744073709551615,0,["ollama","m",true,"e"],)"
        R"(["v"],[["a",[1,2]],["b",[]]],"10.0.0.1","http://s","t"])");
    // The same project by name. The second source lists its keys in reverse, which must make no
    // difference.
    auto from_object = read_text(R"({
      "version": "0.4",
      "files": [{"name": "a", "path": "/a", "content": "x"},
                {"is_active": true, "content": "y", "path": "/b", "name": "b"}],
      "io_config": {"protocol": "s7", "host": "h", "port": 102},
      "io_mappings": [{"variable": "v", "direction": "input", "address": "1",
                       "driver_id": "gpio", "protocol_address": "%I0"}],
      "scan_cycle_ms": 18446744073709551615, "max_cycle_ms": 0,
      "ai_settings": {"provider": "ollama", "model": "m", "streaming": true, "ollama_endpoint": "e"},
      "watch_list": ["v"], "breakpoints": [["a", [1, 2]], ["b", []]],
      "target_ip": "10.0.0.1", "scada_url": "http://s", "created_at": "t"
    })");
    // Both results are asserted before they are dereferenced below, so that a refusal shows its
    // message.
    ASSERT_TRUE(from_array.has_value()) << from_array.error();
    ASSERT_TRUE(from_object.has_value()) << from_object.error();
    EXPECT_EQ(*from_array, *from_object);
    // 18446744073709551615 is 2^64 - 1, the largest u64. Reading it through a double would round
    // it to 2^64, so this shows that integers keep full precision.
    EXPECT_EQ(from_array->scan_cycle_ms, UINT64_MAX);
    EXPECT_TRUE(from_array->files[1].is_active);
    // Two entries are expected although "b" has an empty list: a file without line numbers is
    // kept, not dropped.
    ASSERT_EQ(from_array->breakpoints.size(), 2u);
    EXPECT_EQ(from_array->breakpoints[0].second, (std::vector<std::uint32_t>{1, 2}));
}
