// The file, project and sample commands through the real transport.

#include "backend_fixture.hpp"

#include <json_io/parse.hpp>
#include <json_io/write.hpp>
#include <test_support/child_process.hpp>
#include <test_support/temp_dir.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using tandrel_test::BackendTest;
using test_support::read_bytes;
using test_support::TempDir;
using test_support::write_bytes;

namespace {

// Text that does not parse fails the test with the text shown, then yields null so that the caller
// can carry on.
json_io::Value json(std::string_view text) {
    auto value = json_io::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(nullptr);
}

// Builds the argument object of a command. The members are copied, since the elements of an
// initializer list are const.
json_io::Value args(std::initializer_list<std::pair<const char*, json_io::Value>> members) {
    json_io::Value out = json_io::Value::object();
    for (const auto& [key, value] : members) out.insert(key, value);
    return out;
}

// What Python's json.dumps(indent=2, ensure_ascii=False) writes for the project after the
// record's own normalisation (tests/project_pretty.py).
std::string python_pretty(const TempDir& dir, std::string_view project_text) {
    // The same file is overwritten on each call, and it lies in the test's own directory, next to
    // the project being saved.
    const std::string input = dir / "oracle-input.json";
    write_bytes(input, project_text);
    return test_support::run_command(
        {"/usr/bin/python3",
         TANDREL_SOURCE_DIR "/apps/tandrel-plc/tandrel-plc-lib/tests/project_pretty.py", input});
}

// Projects of every shape the file can take.
const char* const projects[] = {
    R"({"version":"0.4","files":[],"scan_cycle_ms":10,"max_cycle_ms":100,"created_at":"2026-01-01T00:00:00.000Z"})",
    R"({
      "execution_mode": "simulation", "target_kind": "WebSocket",
      "version": "0.4",
      "files": [
        {"name": "main.st", "path": "/home/ü/main.st", "is_active": true,
         "content": "PROGRAM Main\nVAR\n    x : INT := 0; (* “zähler” – 中文 😀 *)\nEND_VAR\n\tx := x + 1;\r\nEND_PROGRAM",
         "extra": {"ignored": [1, 2, 3]}},
        {"name": "ctl\u0001\u001f\u007f\b\f.st", "path": "q\"uote\\back\/slash", "content": ""}
      ],
      "io_config": {"protocol": "modbus", "host": "192.168.1.5", "port": 502, "unit_id": 7},
      "io_mappings": [
        {"variable": "start", "direction": "input", "address": "0", "driver_id": "gpio",
         "protocol_address": "%IX0.0"},
        {"protocol_address": "", "driver_id": "modbus", "address": "40001",
         "direction": "output", "variable": "motor"}
      ],
      "scan_cycle_ms": 18446744073709551615, "max_cycle_ms": 0,
      "ai_settings": {"provider": "ollama", "model": "llama3", "ollama_endpoint": "localhost:11434"},
      "watch_list": ["start", "motor", "Größe"],
      "breakpoints": [["main.st", [3, 4294967295]], ["empty.st", []]],
      "target_ip": "", "scada_url": "http://scada.local:8080/ü",
      "created_at": "2026-12-17T21:00:00.000Z"
    })",
    R"({"version":"","files":[{"name":"a","path":"b","content":"c","is_active":false}],
        "io_config":null,"io_mappings":[],"scan_cycle_ms":1,"max_cycle_ms":2,"ai_settings":null,
        "watch_list":[],"breakpoints":[],"target_ip":null,"scada_url":null,"created_at":""})",
    R"(["0.5",[["n","p","c"],["n2","p2","c2",true]],{"protocol":"s7","host":"h","port":102,"s7_rack":0,"s7_slot":1},
        [],5,500,["claude","m",true,"e"],["x"],[["n",[1]]],"10.0.0.2",null,"t"])",
};

}  // namespace

// Each test gets a fresh directory, so files left by one cannot show up in another's listing or
// reads.
class FilesCommands : public BackendTest {
  protected:
    TempDir dir;
};

TEST_F(FilesCommands, NewFileAnswersTheSkeletonOfEachUnitKind) {
    struct Case {
        const char* name;
        const char* pou_type;
        const char* skeleton;
    };
    // An empty name is accepted and leaves the space after the keyword. The name made of braces
    // shows that names are inserted as plain text and not interpreted as a format string.
    const Case cases[] = {
        {"Main", "program", "PROGRAM Main\nVAR\n    \nEND_VAR\n\nEND_PROGRAM"},
        {"Pump", "function",
         "FUNCTION Pump : INT\nVAR_INPUT\n    \nEND_VAR\n\n    Pump := 0;\nEND_FUNCTION"},
        {"Valve", "function_block",
         "FUNCTION_BLOCK Valve\nVAR_INPUT\n    \nEND_VAR\n\nEND_FUNCTION_BLOCK"},
        {"", "program", "PROGRAM \nVAR\n    \nEND_VAR\n\nEND_PROGRAM"},
        {"{} {0}", "program", "PROGRAM {} {0}\nVAR\n    \nEND_VAR\n\nEND_PROGRAM"},
    };
    for (const Case& c : cases) {
        auto reply = page->call("new_file", args({{"name", c.name}, {"pouType", c.pou_type}}));
        ASSERT_TRUE(reply.ok) << c.pou_type << ": " << json_io::write_compact(reply.value);
        EXPECT_EQ(reply.value.as_string(), c.skeleton);
    }
    // The kind has to match exactly: a capital letter, a lost underscore or a trailing space is
    // enough for a refusal.
    for (const char* wrong : {"Program", "functionblock", "function_block ", ""}) {
        auto reply = page->call("new_file", args({{"name", "X"}, {"pouType", wrong}}));
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(reply.error(), "Unknown POU type");
    }
    // An absent name is an argument error that mentions both the key and the command, unlike the
    // empty name accepted above.
    auto missing = page->call("new_file", args({{"pouType", "program"}}));
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(
        missing.error(),
        "invalid args `name` for command `new_file`: command new_file missing required key name");
}

TEST_F(FilesCommands, SavedProjectIsPythonsPrettyFormAndLoadsBackNormalised) {
    const std::string path = dir / "plant.tandrl";
    // The four texts cover absent optional members, members out of order with an unknown one among
    // them, explicit nulls, and records written as positional arrays. The second also holds
    // 18446744073709551615, the largest unsigned 64-bit number, which a double could not carry
    // exactly.
    for (const char* project : projects) {
        // Worked out by Python from the raw text, so the expected bytes do not depend on the
        // writer under test.
        const std::string expected = python_pretty(dir, project);
        ASSERT_FALSE(expected.empty()) << project;
        auto saved = page->call("save_project", args({{"path", path}, {"project", json(project)}}));
        ASSERT_TRUE(saved.ok) << saved.error();
        EXPECT_TRUE(saved.value.is_null());
        // The path is reused for all projects, so a short one saved after the long second one also
        // shows that the old content is replaced completely.
        EXPECT_EQ(read_bytes(path), expected) << project;

        auto loaded = page->call("load_project", args({{"path", path}}));
        ASSERT_TRUE(loaded.ok) << loaded.error();
        // Compared as compact text against the parsed file, so the page has to get the normalised
        // project and not the text first passed in.
        EXPECT_EQ(json_io::write_compact(loaded.value), json_io::write_compact(json(expected)));

        // Saving what was loaded writes the same bytes again.
        ASSERT_TRUE(
            page->call("save_project", args({{"path", path}, {"project", loaded.value}})).ok);
        EXPECT_EQ(read_bytes(path), expected);
    }
}

TEST_F(FilesCommands, LoadFailuresCarryTheirPrefix) {
    write_bytes(dir.path() / "no-date.tandrl",
                "{\n  \"version\": \"0.4\",\n  \"files\": [],\n  \"scan_cycle_ms\": 10,\n"
                "  \"max_cycle_ms\": 100\n}");
    // Column 46 is the last letter of null: 17 characters up to the first comma, 11 for files, 14
    // for the key and its colon, 4 for the value. An explicit null is refused here, although the
    // list may be left out.
    write_bytes(dir.path() / "null-list.tandrl",
                "{\"version\":\"0.4\",\"files\":[],\"io_mappings\":null,\"scan_cycle_ms\":1,"
                "\"max_cycle_ms\":1,\"created_at\":\"t\"}");
    // E9 followed by a quote is not valid UTF-8. That is found while reading, before any JSON is
    // parsed, hence the other prefix.
    write_bytes(dir.path() / "latin1.tandrl", "{\"version\":\"\xE9\"}");
    // The text ends inside the list after 27 characters, and the error points at the last of them.
    write_bytes(dir.path() / "cut.tandrl", "{\"version\":\"0.4\",\"files\":[1");
    struct Case {
        const char* file;
        const char* error;
    };
    const Case cases[] = {
        {"missing.tandrl", "Failed to read project file: No such file or directory (os error 2)"},
        {"latin1.tandrl", "Failed to read project file: stream did not contain valid UTF-8"},
        {"no-date.tandrl",
         "Failed to parse project file: missing field `created_at` at line 6 column 1"},
        {"null-list.tandrl",
         "Failed to parse project file: invalid type: null, expected a sequence at line 1 column "
         "46"},
        {"cut.tandrl",
         "Failed to parse project file: EOF while parsing a list at line 1 column 27"},
    };
    for (const Case& c : cases) {
        auto reply = page->call("load_project", args({{"path", dir / c.file}}));
        ASSERT_FALSE(reply.ok) << c.file;
        EXPECT_EQ(reply.error(), c.error);
    }
}

TEST_F(FilesCommands, UnreadableProjectArgumentWritesNothing) {
    const std::string path = dir / "p.tandrl";
    // Existing content makes an early truncation or a partial write visible in the final check.
    write_bytes(path, "old");
    struct Case {
        const char* project;
        const char* reason;
    };
    // A project record has 12 positions, so the array of 13 is one too long. The reasons carry no
    // line or column, unlike those for a loaded file.
    const Case cases[] = {
        {R"({"version":"0.4","files":[],"scan_cycle_ms":10.5,"max_cycle_ms":1,"created_at":"t"})",
         "invalid type: floating point `10.5`, expected u64"},
        {R"(["0.4",[],null,[],1,1,null,[],[],null,null,"t",null])",
         "invalid length 13, expected fewer elements in array"},
        {R"({"version":"0.4","files":[],"scan_cycle_ms":1,"max_cycle_ms":1})",
         "missing field `created_at`"},
        {R"("project")", "invalid type: string \"project\", expected struct ProjectFile"},
    };
    for (const Case& c : cases) {
        auto reply =
            page->call("save_project", args({{"path", path}, {"project", json(c.project)}}));
        ASSERT_FALSE(reply.ok) << c.project;
        EXPECT_EQ(reply.error(),
                  std::string("invalid args `project` for command `save_project`: ") + c.reason);
    }
    EXPECT_EQ(read_bytes(path), "old");
}

TEST_F(FilesCommands, SourcesAreSavedAndOpenedAsTheyAre) {
    const std::string path = dir / "main.st";
    // A tab, a CRLF, non-ASCII characters and a missing final newline would each reveal a
    // conversion on the way to disk or back.
    const std::string text = "PROGRAM Main\n\t(* ü “q” *)\r\nEND_PROGRAM";
    auto saved = page->call("save_file", args({{"path", path}, {"content", text}}));
    ASSERT_TRUE(saved.ok) << saved.error();
    EXPECT_TRUE(saved.value.is_null());
    EXPECT_EQ(read_bytes(path), text);
    auto opened = page->call("open_file", args({{"path", path}}));
    ASSERT_TRUE(opened.ok) << opened.error();
    EXPECT_EQ(opened.value.as_string(), text);

    auto missing = page->call("open_file", args({{"path", dir / "gone.st"}}));
    ASSERT_FALSE(missing.ok);
    // Opening a source gives the bare system error, without the prefix that load_project adds.
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // A NUL would cut the path short to ".../main.st" and overwrite it.
    const std::string cut = path + std::string(1, '\0') + ".bak";
    auto refused = page->call("save_file", args({{"path", cut}, {"content", "lost"}}));
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.error(), "path contains a NUL character");
    EXPECT_EQ(read_bytes(path), text);
}

TEST_F(FilesCommands, ListingAnswersEntriesInTreeOrder) {
    // Created in an order other than the expected one: the directory comes first although its name
    // sorts last, then A.st before b.st, and the dot file is left out.
    fs::create_directory(dir.path() / "src");
    write_bytes(dir.path() / "b.st", "");
    write_bytes(dir.path() / "A.st", "");
    write_bytes(dir.path() / ".tandrel", "");
    auto reply = page->call("list_project_files", args({{"dir", dir.path().string()}}));
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(json_io::write_compact(reply.value),
              json_io::write_compact(
                  json(R"([{"name":"src","path":")" + (dir / "src") + R"(","is_dir":true},)" +
                       R"({"name":"A.st","path":")" + (dir / "A.st") + R"(","is_dir":false},)" +
                       R"({"name":"b.st","path":")" + (dir / "b.st") + R"(","is_dir":false}])")));

    // A directory that does not exist gives an empty list and not an error.
    auto missing = page->call("list_project_files", args({{"dir", dir / "nowhere"}}));
    ASSERT_TRUE(missing.ok);
    EXPECT_EQ(json_io::write_compact(missing.value), "[]");
}

TEST_F(FilesCommands, SampleTemplatesComeInTheirFixedOrder) {
    auto first = page->call("get_sample_templates");
    auto second = page->call("get_sample_templates");
    ASSERT_TRUE(first.ok);
    // Two calls must agree in content as well as order, and the fixed index 6 below pins one
    // sample to its place.
    EXPECT_EQ(first.value, second.value);
    ASSERT_EQ(first.value.as_array().size(), 8u);
    const json_io::Value& blink = first.value.as_array()[6];
    // If the member were absent, this would compare "null" and fail, instead of dereferencing a
    // null pointer.
    EXPECT_EQ(
        json_io::write_compact(blink.find("description") ? *blink.find("description") : nullptr),
        "\"Blink relay 0 every 500ms — simplest hardware test\"");
    // Joins the keys in stored order, each followed by a space, so a moved, added or lost member
    // changes the string.
    std::string keys;
    for (const auto& member : blink.as_object()) keys += member.key + " ";
    EXPECT_EQ(keys, "id name description category source ");
}

// A file whose text grows past the page's reply limit once escaped (NUL characters, six bytes
// each) is answered with an error, and the page stays connected.
TEST_F(BackendTest, AReplyTooLargeForThePageIsAnError) {
    TempDir dir;
    // 16777216 bytes are well below the limit of 64 MiB. Escaped at six bytes each they become
    // 100663296, which exceeds 67108864.
    write_bytes(dir.path() / "nul.st", std::string(16u << 20, '\0'));
    json_io::Value args = json_io::Value::object();
    args.insert("path", dir / "nul.st");
    auto reply = page->call("open_file", args);
    ASSERT_FALSE(reply.ok);
    // The digits stop two short of the full number, which leaves room for the few bytes the reply
    // adds around the text.
    EXPECT_TRUE(reply.error().starts_with("the reply is too large for the page: 1006633"))
        << reply.error();
    EXPECT_TRUE(reply.error().ends_with(" bytes (the limit is 64 MiB)")) << reply.error();
    EXPECT_TRUE(page->call("get_target_kind").ok);
}
