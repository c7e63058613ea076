// Reading and writing the records that cross the command interface.

#include "tandrel_plc_lib/commands/compile.hpp"
#include "tandrel_plc_lib/commands/io.hpp"
#include "tandrel_plc_lib/commands/runtime.hpp"

#include <gtest/gtest.h>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>

#include <cmath>

using namespace tandrel_plc_lib::commands;

namespace {

// The text has to be valid JSON, because the parse result is dereferenced without a check. What
// comes back as an error is a failed conversion to T, which is what these tests compare word for
// word.
template <typename T>
std::expected<T, std::string> read_arg(std::string_view text) {
    return json_io::read<T>(*json_io::parse(text), json_io::Origin::Value);
}

}  // namespace

// A record can be read from an object, where order is free and unknown keys are skipped, or from
// an array by position. Neither form fills in a missing value here: both settings are required.
TEST(Records, RuntimeConfigForms) {
    struct Case {
        const char* json;
        const char* error;  // empty: reads as 10 / 1000
    };
    // With several fields missing the first one is named, so "{}" reports scan_cycle_ms. Wrong
    // array lengths have two wordings: [10] names the record and its 2 elements, while [10,1000,5]
    // complains of too many elements.
    const Case cases[] = {
        {R"({"scan_cycle_ms":10,"max_cycle_ms":1000})", ""},
        {"[10,1000]", ""},
        {R"({"max_cycle_ms":1000,"scan_cycle_ms":10,"extra":true})", ""},
        {R"({"scan_cycle_ms":10})", "missing field `max_cycle_ms`"},
        {"{}", "missing field `scan_cycle_ms`"},
        {"[10]", "invalid length 1, expected struct RuntimeConfig with 2 elements"},
        {"[10,1000,5]", "invalid length 3, expected fewer elements in array"},
        {R"({"scan_cycle_ms":10.5,"max_cycle_ms":1000})",
         "invalid type: floating point `10.5`, expected u64"},
        {R"({"scan_cycle_ms":-1,"max_cycle_ms":1000})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"scan_cycle_ms":10,"scan_cycle_ms":10,"max_cycle_ms":1})",
         "duplicate field `scan_cycle_ms`"},
        {R"("fast")", "invalid type: string \"fast\", expected struct RuntimeConfig"},
    };
    for (const Case& c : cases) {
        auto config = read_arg<runtime::RuntimeConfig>(c.json);
        // The error is a plain C string, so the empty marker is recognised by its first character;
        // comparing the pointer with "" would compare addresses.
        if (*c.error == '\0') {
            // Must be an ASSERT: the next two lines read through the expected, which is not
            // allowed when it holds an error.
            ASSERT_TRUE(config.has_value()) << c.json << ": " << config.error();
            EXPECT_EQ(config->scan_cycle_ms, 10u);
            EXPECT_EQ(config->max_cycle_ms, 1000u);
        } else {
            ASSERT_FALSE(config.has_value()) << c.json;
            EXPECT_EQ(config.error(), c.error) << c.json;
        }
    }
}

TEST(Records, IoDriverConfigDefaultsAndFailures) {
    // Protocol, host and port are enough, and the unknown key "timeout" is skipped. Writing the
    // record back shows the defaults, 0 or an empty text, since all ten keys are written even when
    // they were not given.
    auto minimal = read_arg<io::IoDriverConfig>(
        R"({"protocol":"modbus","host":"127.0.0.1","port":502,"timeout":3})");
    ASSERT_TRUE(minimal.has_value()) << minimal.error();
    EXPECT_EQ(json_io::write_compact(to_json(*minimal)),
              R"({"protocol":"modbus","host":"127.0.0.1","port":502,"unit_id":0,)"
              R"("opcua_endpoint_url":"","s7_rack":0,"s7_slot":0,"mqtt_topic_prefix":"",)"
              R"("mqtt_client_id":"","enip_tag_prefix":""})");

    // The array form may stop after the required fields; the seven left out take their defaults.
    // With two elements the port is missing, and the failure list below expects a length error for
    // that.
    auto s7 = read_arg<io::IoDriverConfig>(R"(["s7","10.0.0.5",102])");
    ASSERT_TRUE(s7.has_value()) << s7.error();
    EXPECT_EQ(s7->protocol, "s7");
    EXPECT_EQ(s7->port, 102);

    struct Case {
        const char* json;
        const char* error;
    };
    // Numbers are checked against the width of their field: 300 does not fit the u8 unit_id (at
    // most 255) and 70000 does not fit the u16 port (at most 65535). Both are refused instead of
    // being cut down.
    const Case failures[] = {
        {R"({"protocol":"modbus","host":"h"})", "missing field `port`"},
        {R"({"host":"h"})", "missing field `protocol`"},
        {R"({"protocol":"modbus","host":"h","port":502,"unit_id":300})",
         "invalid value: integer `300`, expected u8"},
        {R"({"protocol":"modbus","host":"h","port":70000})",
         "invalid value: integer `70000`, expected u16"},
        {R"({"protocol":1,"host":"h","port":1})", "invalid type: integer `1`, expected a string"},
        {R"(["s7","10.0.0.5"])",
         "invalid length 2, expected struct IoDriverConfig with 10 elements"},
        {"null", "invalid type: null, expected struct IoDriverConfig"},
    };
    for (const Case& c : failures) {
        auto config = read_arg<io::IoDriverConfig>(c.json);
        ASSERT_FALSE(config.has_value()) << c.json;
        EXPECT_EQ(config.error(), c.error) << c.json;
    }
}

TEST(Records, IoMappingNeedsAllFiveTexts) {
    // Four of the five texts are given. None has a default, so the absent one is an error, unlike
    // the optional fields of IoDriverConfig.
    auto missing = read_arg<io::IoMapping>(
        R"({"variable":"a","direction":"input","address":"1","driver_id":"gpio"})");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "missing field `protocol_address`");
    // By position the row is variable, direction, address, driver_id, protocol_address. It is
    // written back as an object with keys in that same order.
    auto row = read_arg<io::IoMapping>(R"(["a","output","2","modbus","%QX0.1"])");
    ASSERT_TRUE(row.has_value()) << row.error();
    EXPECT_EQ(json_io::write_compact(to_json(*row)),
              R"({"variable":"a","direction":"output","address":"2","driver_id":"modbus",)"
              R"("protocol_address":"%QX0.1"})");
}

TEST(Records, WrittenFormsKeepKeysNullsAndEmptyLists) {
    // NaN has no form in JSON and is written as null, while 0.0 keeps its fraction so that it
    // still reads as a floating point number. The missing message and the empty history keep their
    // keys.
    runtime::RuntimeStateInfo info{"stopped", 0, 0.0, std::nan(""), 1.5, std::nullopt, {}};
    EXPECT_EQ(json_io::write_compact(to_json(info)),
              R"({"state":"stopped","cycle_count":0,"last_cycle_ms":0.0,"avg_cycle_ms":null,)"
              R"("max_cycle_ms":1.5,"error_message":null,"cycle_history":[]})");
    EXPECT_EQ(json_io::write_compact(to_json(runtime::DebugStepResult{"paused", std::nullopt})),
              R"({"state":"paused","current_line":null})");
    // A default result counts as a failed build: success is false and the module is null, with no
    // field set by hand.
    compile::CompileResult result;
    EXPECT_EQ(json_io::write_compact(to_json(result)),
              R"({"success":false,"diagnostics":[],"pou_count":0,"variable_count":0,)"
              R"("module":null})");
    // The closing {} leaves the error empty, and it is written as null instead of being dropped.
    EXPECT_EQ(json_io::write_compact(to_json(io::IoStatus{false, "modbus", "", 0, 0, {}})),
              R"({"connected":false,"protocol":"modbus","host":"","port":0,"unit_id":0,)"
              R"("error":null})");
}
