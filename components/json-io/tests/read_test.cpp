/*
 * Exercises reading JSON into C++ scalars, pairs, optionals, records and enumeration indexes, and
 * pins the exact wording of the failures. The records at the top each pair plain members with a
 * read_value overload in the same namespace, which the library reaches for the record itself and
 * again when it is nested in a vector or an optional. Most checks go through two helpers: one
 * parses first and reads the resulting value, so its failures carry no position, while the other
 * reads from text and gets a line and column appended. A change of wording, of field order or of a
 * column therefore shows up here as a plain string difference.
 */
#include <gtest/gtest.h>
#include <json_io/read.hpp>
#include <json_io/shown_text.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

// Records shaped like the ones the backend reads, to exercise the reader as it is used.
namespace records {

// Both members are required and both are unsigned, so this small record serves for most of the
// failure texts: a missing, repeated, negative, fractional or quoted number can each be provoked
// in one short line.
struct RuntimeConfig {
    std::uint64_t scan_cycle_ms = 0;
    std::uint64_t max_cycle_ms = 0;
};

// The fields are bound by reference, so reading fills the caller's record in place. Their order
// here matters twice: it maps the array form, where [10, 1000] gives scan_cycle_ms 10 and
// max_cycle_ms 1000, and it decides which key an empty object is said to lack first. The quoted
// name is what appears after "expected struct" in failures.
json_io::Status read_value(const json_io::Value& v, RuntimeConfig& c, json_io::Origin o) {
    return json_io::read_record(v, o, "RuntimeConfig",
                                json_io::required("scan_cycle_ms", c.scan_cycle_ms),
                                json_io::required("max_cycle_ms", c.max_cycle_ms));
}

struct IoDriverConfig {
    std::string protocol;
    std::string host;
    // The width of the member sets the accepted range and the type named in the failure: 502 fits,
    // 70000 is refused with "expected u16".
    std::uint16_t port = 0;
    std::uint8_t unit_id = 0;
    std::string opcua_endpoint_url;
    std::uint8_t s7_rack = 0;
    std::uint8_t s7_slot = 0;
    std::string mqtt_topic_prefix;
    std::string mqtt_client_id;
    std::string enip_tag_prefix;
};

json_io::Status read_value(const json_io::Value& v, IoDriverConfig& c, json_io::Origin o) {
    return json_io::read_record(
        v, o, "IoDriverConfig", json_io::required("protocol", c.protocol),
        json_io::required("host", c.host), json_io::required("port", c.port),
        json_io::optional("unit_id", c.unit_id),
        json_io::optional("opcua_endpoint_url", c.opcua_endpoint_url),
        json_io::optional("s7_rack", c.s7_rack), json_io::optional("s7_slot", c.s7_slot),
        json_io::optional("mqtt_topic_prefix", c.mqtt_topic_prefix),
        json_io::optional("mqtt_client_id", c.mqtt_client_id),
        json_io::optional("enip_tag_prefix", c.enip_tag_prefix));
}

struct Source {
    std::string name;
    std::string path;
    std::string content;
    bool is_active = false;
};

// The name given to the reader differs from the C++ type, so failures speak of "struct
// ProjectSource". Since only the last field is optional, the array form needs at least three
// elements.
json_io::Status read_value(const json_io::Value& v, Source& s, json_io::Origin o) {
    return json_io::read_record(
        v, o, "ProjectSource", json_io::required("name", s.name), json_io::required("path", s.path),
        json_io::required("content", s.content), json_io::optional("is_active", s.is_active));
}

struct Project {
    std::string version;
    std::vector<Source> files;
    // Being a std::optional, this member takes an explicit null as well as a missing key; a plain
    // record member would refuse null.
    std::optional<IoDriverConfig> io_config;
    std::uint64_t scan_cycle_ms = 0;
    std::vector<std::string> watch_list;
    // Each entry is a pair and so a two-element array in JSON, for example ["a", [1, 2]]. A list
    // of pairs keeps the order of the entries and lets a name occur twice.
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> breakpoints;
    std::optional<std::string> target_ip;
    std::string created_at;
};

// An optional key may be absent, but whether it may be null depends on the member's type:
// io_config and target_ip accept null, while watch_list is a vector and refuses it. The required
// created_at stands last, so the array form has to supply all eight elements even though several
// before it are optional.
json_io::Status read_value(const json_io::Value& v, Project& p, json_io::Origin o) {
    return json_io::read_record(
        v, o, "ProjectFile", json_io::required("version", p.version),
        json_io::required("files", p.files), json_io::optional("io_config", p.io_config),
        json_io::required("scan_cycle_ms", p.scan_cycle_ms),
        json_io::optional("watch_list", p.watch_list),
        json_io::optional("breakpoints", p.breakpoints),
        json_io::optional("target_ip", p.target_ip), json_io::required("created_at", p.created_at));
}

}  // namespace records

namespace {

using json_io::Origin;
using json_io::Value;

// Uses EXPECT rather than ASSERT because a fatal assertion returns without a value and cannot
// stand in a function that returns one. Text that fails to parse marks the test as failed and
// continues with a null value.
Value parsed(std::string_view text) {
    auto v = json_io::parse(text);
    EXPECT_TRUE(v) << v.error().message();
    return v ? *v : Value();
}

// Reads straight from text, so the failure ends in a position. Success is turned into the word
// "accepted", which lets one string comparison cover both outcomes.
template <typename T>
std::string text_error(std::string_view text) {
    auto result = json_io::read_text<T>(text);
    return result ? "accepted" : result.error();
}

// Parses first and then reads the value, the path on which failures have no position. The text
// must be valid JSON, since a syntax error is reported by the parsing helper and not in the
// returned string.
template <typename T>
std::string value_error(std::string_view text) {
    auto result = json_io::read<T>(parsed(text));
    return result ? "accepted" : result.error();
}

// Two kinds of failure are kept apart: a whole number outside the range is an "invalid value",
// anything that is not a whole number is an "invalid type". Spelling counts, not only magnitude,
// so 10.0 and 1e3 are refused as floating point although both are whole.
TEST(ReadScalars, IntegersAreRangeCheckedAndMustBeWhole) {
    EXPECT_EQ(value_error<std::uint16_t>("65535"), "accepted");
    EXPECT_EQ(value_error<std::uint16_t>("70000"), "invalid value: integer `70000`, expected u16");
    EXPECT_EQ(value_error<std::uint64_t>("-1"), "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(value_error<std::uint8_t>("256"), "invalid value: integer `256`, expected u8");
    EXPECT_EQ(value_error<std::uint32_t>("4294967296"),
              "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(value_error<std::int32_t>("-2147483649"),
              "invalid value: integer `-2147483649`, expected i32");
    // One above the largest i64 still fits the parser's unsigned kind, so this is reported as an
    // integer out of range and not as a wrong type.
    EXPECT_EQ(value_error<std::int64_t>("9223372036854775808"),
              "invalid value: integer `9223372036854775808`, expected i64");
    EXPECT_EQ(value_error<std::uint64_t>("10.5"),
              "invalid type: floating point `10.5`, expected u64");
    EXPECT_EQ(value_error<std::uint64_t>("10.0"),
              "invalid type: floating point `10.0`, expected u64");
    EXPECT_EQ(value_error<std::uint64_t>("1e3"),
              "invalid type: floating point `1000.0`, expected u64");
    // This is 2 to the power of 64, one more than an unsigned 64-bit integer can hold. The parser
    // falls back to floating point, which is why the failure names a type and shows the rounded
    // number.
    EXPECT_EQ(value_error<std::uint64_t>("18446744073709551616"),
              "invalid type: floating point `1.8446744073709552e19`, expected u64");
    EXPECT_EQ(value_error<std::uint64_t>("\"10\""), "invalid type: string \"10\", expected u64");
    EXPECT_EQ(value_error<std::uint32_t>("true"), "invalid type: boolean `true`, expected u32");
    EXPECT_EQ(value_error<std::int32_t>("null"), "invalid type: null, expected i32");
    EXPECT_EQ(value_error<std::int32_t>("[1]"), "invalid type: sequence, expected i32");
    EXPECT_EQ(value_error<std::int32_t>("{}"), "invalid type: map, expected i32");
    EXPECT_EQ(*json_io::read<std::int32_t>(parsed("-2147483648")), INT32_MIN);
    EXPECT_EQ(*json_io::read<std::uint64_t>(parsed("18446744073709551615")), UINT64_MAX);
}

TEST(ReadScalars, OtherKinds) {
    // Integers are accepted for floating-point targets, though the reverse is refused above.
    EXPECT_EQ(*json_io::read<double>(parsed("5")), 5.0);
    EXPECT_EQ(*json_io::read<double>(parsed("-5")), -5.0);
    EXPECT_EQ(*json_io::read<float>(parsed("0.1")), 0.1f);
    EXPECT_EQ(value_error<double>("\"1\""), "invalid type: string \"1\", expected f64");
    EXPECT_EQ(value_error<bool>("1"), "invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(value_error<std::string>("5"), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(value_error<std::string>("-5"), "invalid type: integer `-5`, expected a string");
    EXPECT_EQ(value_error<std::vector<int>>("null"), "invalid type: null, expected a sequence");
    EXPECT_EQ(value_error<bool>(R"("a\"b\\c\nd\u0001")"),
              R"(invalid type: string "a\"b\\c\nd\u{1}", expected a boolean)");
    // Null and the empty string must stay distinct: the first leaves the optional empty, the
    // second gives it a value that is an empty string.
    EXPECT_EQ(*json_io::read<std::optional<std::string>>(parsed("null")), std::nullopt);
    EXPECT_EQ(*json_io::read<std::optional<std::string>>(parsed("\"\"")), std::string());
    EXPECT_EQ(*json_io::read<Value>(parsed("[1,{\"a\":null}]")), parsed("[1,{\"a\":null}]"));
}

// Too few and too many elements get different texts. The text path differs again for a surplus
// element: it needs the closing bracket after the second one, and column 10 is where the third
// element stands instead.
TEST(ReadScalars, PairsAreTwoElementArrays) {
    using Pair = std::pair<std::string, std::uint32_t>;
    EXPECT_EQ(*json_io::read<Pair>(parsed(R"(["x", 4])")), Pair("x", 4));
    EXPECT_EQ(value_error<Pair>(R"(["x"])"), "invalid length 1, expected a tuple of size 2");
    EXPECT_EQ(value_error<Pair>(R"(["x", 1, 2])"),
              "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(text_error<Pair>(R"(["x", 1, 2])"), "trailing characters at line 1 column 10");
    EXPECT_EQ(value_error<Pair>(R"({"x": 1})"), "invalid type: map, expected a tuple of size 2");
}

// Unknown keys are skipped together with whatever they contain, here an array holding an object.
// Members whose optional keys are absent keep the initial values from the struct.
TEST(ReadRecord, ObjectFormWithDefaultsAndIgnoredKeys) {
    const auto config = json_io::read<records::IoDriverConfig>(
        parsed(R"({"timeout": [1, {"deep": true}], "protocol": "modbus", "host": "127.0.0.1",
                   "port": 502})"));
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->protocol, "modbus");
    EXPECT_EQ(config->port, 502);
    EXPECT_EQ(config->unit_id, 0);
    EXPECT_EQ(config->mqtt_client_id, "");
}

// Elements are matched by the order of the field list in read_value, and the array may end once
// the required fields are filled.
TEST(ReadRecord, ArrayFormInKeyOrder) {
    const auto config =
        json_io::read<records::IoDriverConfig>(parsed(R"(["s7", "10.0.0.5", 102])"));
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->protocol, "s7");
    EXPECT_EQ(config->port, 102);
    const auto runtime = json_io::read<records::RuntimeConfig>(parsed("[10, 1000]"));
    ASSERT_TRUE(runtime);
    EXPECT_EQ(runtime->scan_cycle_ms, 10u);
    EXPECT_EQ(runtime->max_cycle_ms, 1000u);
}

struct Failure {
    std::string text;
    std::string from_value;  // reading a parsed value (command arguments): no position
    std::string from_text;   // reading text (a project file)
};

// Each row is read through both paths. In text, the column is that of the last character the
// reader consumed: a missing field is noticed at the closing brace (column 21 for the first row),
// a duplicate at the closing quote of the second key (column 36), and a bad number at its last
// digit. The row with three elements is the one whose wording differs between the paths, not just
// its position.
TEST(ReadRecord, FailureTextsFromValuesAndFromText) {
    const Failure cases[] = {

        Failure{R"({"scan_cycle_ms": 10})", "missing field `max_cycle_ms`",
                "missing field `max_cycle_ms` at line 1 column 21"},
        Failure{R"({"max_cycle_ms": 10})", "missing field `scan_cycle_ms`",
                "missing field `scan_cycle_ms` at line 1 column 20"},
        Failure{"{}", "missing field `scan_cycle_ms`",
                "missing field `scan_cycle_ms` at line 1 column 2"},
        Failure{R"({"scan_cycle_ms": 1, "scan_cycle_ms": 2, "max_cycle_ms": 3})",
                "duplicate field `scan_cycle_ms`",
                "duplicate field `scan_cycle_ms` at line 1 column 36"},
        Failure{R"({"scan_cycle_ms": 10.5, "max_cycle_ms": 3})",
                "invalid type: floating point `10.5`, expected u64",
                "invalid type: floating point `10.5`, expected u64 at line 1 column 22"},
        Failure{R"({"scan_cycle_ms": -1, "max_cycle_ms": 3})",
                "invalid value: integer `-1`, expected u64",
                "invalid value: integer `-1`, expected u64 at line 1 column 20"},
        Failure{R"({"scan_cycle_ms": "10", "max_cycle_ms": 3})",
                "invalid type: string \"10\", expected u64",
                "invalid type: string \"10\", expected u64 at line 1 column 22"},
        Failure{
            "[10]", "invalid length 1, expected struct RuntimeConfig with 2 elements",
            "invalid length 1, expected struct RuntimeConfig with 2 elements at line 1 column 4"},
        Failure{"[10, 20, 30]", "invalid length 3, expected fewer elements in array",
                "trailing characters at line 1 column 10"},
        Failure{"5", "invalid type: integer `5`, expected struct RuntimeConfig",
                "invalid type: integer `5`, expected struct RuntimeConfig at line 1 column 1"},
        Failure{"null", "invalid type: null, expected struct RuntimeConfig",
                "invalid type: null, expected struct RuntimeConfig at line 1 column 4"},
    };
    // The input is streamed as the message because the rows share these two assertions, and a
    // failure would otherwise not tell which row it came from.
    for (const Failure& c : cases) {
        EXPECT_EQ(value_error<records::RuntimeConfig>(c.text), c.from_value) << c.text;
        EXPECT_EQ(text_error<records::RuntimeConfig>(c.text), c.from_text) << c.text;
    }
}

// Fields are checked as they are met, and missing keys only once the object ends. That is why the
// second case reports the duplicate although scan_cycle_ms is absent too.
TEST(ReadRecord, FirstDefectInDocumentOrderWins) {
    // A type error before a duplicate, and a duplicate before a missing key.
    EXPECT_EQ(value_error<records::RuntimeConfig>(R"({"max_cycle_ms": "x", "max_cycle_ms": 1})"),
              "invalid type: string \"x\", expected u64");
    EXPECT_EQ(value_error<records::RuntimeConfig>(R"({"max_cycle_ms": 1, "max_cycle_ms": 1})"),
              "duplicate field `max_cycle_ms`");
    // Unknown keys may repeat.
    EXPECT_EQ(value_error<records::RuntimeConfig>(
                  R"({"x": 1, "x": 2, "scan_cycle_ms": 1, "max_cycle_ms": 2})"),
              "accepted");
}

TEST(ReadRecord, NestedRecordsReportTheirOwnPositions) {
    const std::string project =
        "{\n"
        "  \"version\": \"0.4\",\n"
        "  \"files\": [{\"name\": \"a\", \"path\": \"b\"}],\n"
        "  \"scan_cycle_ms\": 10,\n"
        "  \"created_at\": \"now\"\n"
        "}";
    // Column 38 is the closing brace of the inner source object, so the position belongs to the
    // record that lacks the field and not to the project around it. Lines and columns both count
    // from one.
    EXPECT_EQ(text_error<records::Project>(project), "missing field `content` at line 3 column 38");
    EXPECT_EQ(value_error<records::Project>(project), "missing field `content`");
    EXPECT_EQ(
        text_error<records::Project>(
            R"({"version":"0.4","files":[],"scan_cycle_ms":1,"created_at":"t","watch_list":null})"),
        "invalid type: null, expected a sequence at line 1 column 80");
    EXPECT_EQ(
        text_error<records::Project>(
            R"({"version":"0.4","files":[],"scan_cycle_ms":1,"created_at":"t","breakpoints":[["a",[1,-1]]]})"),
        "invalid value: integer `-1`, expected u32 at line 1 column 88");
    EXPECT_EQ(
        text_error<records::Project>(
            R"({"version":"0.4","files":[],"scan_cycle_ms":1,"created_at":"t","io_config":{"protocol":"x","host":"h","port":70000}})"),
        "invalid value: integer `70000`, expected u16 at line 1 column 114");
    // The reader stops just before the bracket of a container it cannot take.
    EXPECT_EQ(text_error<records::Project>(R"({"version": [1]})"),
              "invalid type: sequence, expected a string at line 1 column 12");
    EXPECT_EQ(text_error<records::Project>("{\"version\":\n{}}"),
              "invalid type: map, expected a string at line 2 column 0");
    // Broken syntax takes precedence over a wrong type: version is a number here, which the record
    // would refuse, yet the stray text after the object is what gets reported.
    EXPECT_EQ(text_error<records::Project>("{\"version\": 1} x"),
              "trailing characters at line 1 column 16");
    EXPECT_EQ(text_error<records::Project>("{\"version\": "),
              "EOF while parsing a value at line 1 column 12");
}

// Covers null for std::optional members and the array form of a nested record, where ["m","p","c"]
// leaves is_active at false.
TEST(ReadRecord, OptionalValuesTakeNullAndArraysMayEndWhereOnlyOptionalFieldsFollow) {
    const auto project = json_io::read_text<records::Project>(
        R"({"version":"0.4","files":[["m","p","c"]],"io_config":null,"scan_cycle_ms":1,"target_ip":null,"created_at":"t"})");
    ASSERT_TRUE(project) << project.error();
    ASSERT_EQ(project->files.size(), 1u);
    EXPECT_FALSE(project->files[0].is_active);
    EXPECT_FALSE(project->io_config);
    EXPECT_FALSE(project->target_ip);
    // Seven elements are given and the eighth, created_at, is required, so the failure comes at
    // the closing bracket in column 34. The expected count includes the optional fields.
    EXPECT_EQ(text_error<records::Project>(R"(["0.4", [], null, 1, [], [], null])"),
              "invalid length 7, expected struct ProjectFile with 8 elements at line 1 column 34");
    EXPECT_EQ(value_error<records::Source>(R"(["a", "b"])"),
              "invalid length 2, expected struct ProjectSource with 4 elements");
    EXPECT_EQ(value_error<records::IoDriverConfig>(R"(["s7", "10.0.0.5"])"),
              "invalid length 2, expected struct IoDriverConfig with 10 elements");
}

// Texts from outside are quoted by their start alone, so that a huge or binary text never makes
// a huge or unreadable failure text.
TEST(ReadFailures, QuoteOnlyTheStartOfLongTexts) {
    // The limit is 200 bytes of the original text; 300 characters are shown as the first 200 and
    // an ellipsis.
    const std::string x300(300, 'x');
    const std::string x200(200, 'x');
    EXPECT_EQ(value_error<bool>("\"" + x300 + "\""),
              "invalid type: string \"" + x200 + "\"…, expected a boolean");
    // The accented letter takes two bytes in UTF-8, bytes 200 and 201, so the cut would split it.
    // It is dropped whole, leaving 199 characters and valid text.
    EXPECT_EQ(value_error<bool>("\"" + std::string(199, 'x') + "é\""),
              "invalid type: string \"" + std::string(199, 'x') + "\"…, expected a boolean");
    constexpr std::array<std::string_view, 2> kinds{"WebSocket", "Grpc"};
    // For a variant the ellipsis stands inside the back quotes, whereas for a string value it
    // follows the closing quote.
    EXPECT_EQ(json_io::read_variant(parsed("\"" + x300 + "\""), Origin::Value, kinds).error(),
              "unknown variant `" + x200 + "…`, expected `WebSocket` or `Grpc`");
    // The length is passed because the text holds a null byte, at which a plain literal would end.
    EXPECT_EQ(json_io::shown_text(std::string("a\0b\r\n\x01", 6)), "a\\0b\\r\\n\\u{1}");
    // Cutting comes before escaping: 200 null bytes are kept and each is shown as two characters,
    // which gives 400 plus the ellipsis.
    EXPECT_EQ(json_io::shown_text(std::string(1000, '\0')).size(), 400 + std::string("…").size());
}

// The reader returns the index of the name in the given list, so the order of kinds is part of the
// result. A name may come as a string or as an object with that name as its single key and null as
// its content; matching is case-sensitive.
TEST(ReadVariant, UnitEnumerations) {
    constexpr std::array<std::string_view, 2> kinds{"WebSocket", "Grpc"};
    // Success becomes the index as text, so that it can be compared in the same way as a failure.
    auto variant = [&](std::string_view text, Origin origin) {
        auto result = json_io::read_variant(parsed(text), origin, kinds);
        return result ? std::to_string(*result) : result.error();
    };
    EXPECT_EQ(variant(R"("WebSocket")", Origin::Value), "0");
    EXPECT_EQ(variant(R"({"Grpc": null})", Origin::Value), "1");
    EXPECT_EQ(variant(R"("grpc")", Origin::Value),
              "unknown variant `grpc`, expected `WebSocket` or `Grpc`");
    // The parsed value remembers where it stood, and the origin only decides whether that is
    // shown. Column 6 is the closing quote.
    EXPECT_EQ(variant(R"("grpc")", Origin::Text),
              "unknown variant `grpc`, expected `WebSocket` or `Grpc` at line 1 column 6");
    EXPECT_EQ(variant(R"({"Grpc": null, "WebSocket": null})", Origin::Value),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(variant("{}", Origin::Value), "invalid value: map, expected map with a single key");
    EXPECT_EQ(variant(R"({"Grpc": 1})", Origin::Value), "invalid type: integer `1`, expected unit");
    EXPECT_EQ(variant("5", Origin::Value), "invalid type: integer `5`, expected string or map");
    // With more than two names the wording changes from "`a` or `b`" to "one of" and a
    // comma-separated list.
    constexpr std::array<std::string_view, 3> three{"a", "b", "c"};
    auto unknown = json_io::read_variant(parsed(R"("d")"), Origin::Value, three);
    EXPECT_EQ(unknown.error(), "unknown variant `d`, expected one of `a`, `b`, `c`");
}

}  // namespace
