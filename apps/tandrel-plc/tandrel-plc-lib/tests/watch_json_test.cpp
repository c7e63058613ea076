// The watch's JSON forms of a value stop at a depth and a number of values: a module need not
// come from our compiler, and one that nests a structure in itself doubles it at every scan.

#include "tandrel_plc_lib/commands/watch.hpp"

#include <gtest/gtest.h>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>
#include <zq_plc_runtime/runtime.hpp>
#include <zq_plc_types/json_form.hpp>
#include <zq_plc_types/value_format.hpp>

#include <string>
#include <vector>

namespace {

using tandrel_plc_lib::commands::watch::plc_value_to_json;
using tandrel_plc_lib::commands::watch::watch_update_json;
using zq_plc_types::PlcValue;

PlcValue nested_arrays(std::size_t depth) {
    PlcValue value = PlcValue::int_(7);
    for (std::size_t i = 0; i < depth; ++i) value = PlcValue::array({value});
    return value;
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

TEST(WatchJson, PlainValuesAreWhole) {
    const PlcValue value =
        PlcValue::structure({{"b", PlcValue::array({PlcValue::int_(1), PlcValue::int_(2)})},
                             {"a", PlcValue::boolean(true)}});
    EXPECT_EQ(json_io::write_compact(plc_value_to_json(value)), R"({"a":true,"b":[1,2]})");
}

TEST(WatchJson, NestingPastTheDepthLimitIsTheMarker) {
    const std::size_t n = zq_plc_types::format_depth_limit;
    EXPECT_EQ(json_io::write_compact(plc_value_to_json(nested_arrays(n))),
              repeated("[", n) + "7" + repeated("]", n));
    EXPECT_EQ(json_io::write_compact(plc_value_to_json(nested_arrays(n + 1))),
              repeated("[", n) + "\"...\"" + repeated("]", n));
}

TEST(WatchJson, ItemsPastTheValueLimitEndInTheMarker) {
    const PlcValue wide = PlcValue::array(std::vector<PlcValue>(50'000, PlcValue::dint(5)));
    const json_io::Value json = plc_value_to_json(wide);
    ASSERT_TRUE(json.is_array());
    const auto& items = json.as_array();
    ASSERT_LT(items.size(), 50'000u);
    EXPECT_GE(items.size(), zq_plc_types::format_value_limit - 1);
    EXPECT_EQ(items.back().as_string(), "...");

    // A structure that holds itself twice per level: 2^60 leaves, written in bounded time.
    PlcValue doubled = PlcValue::int_(1);
    for (int i = 0; i < 60; ++i) doubled = PlcValue::structure({{"x", doubled}, {"y", doubled}});
    const std::string text = json_io::write_compact(plc_value_to_json(doubled));
    EXPECT_LT(text.size(), 16 * zq_plc_types::format_value_limit);
    EXPECT_NE(text.find(R"("...":"...")"), std::string::npos);
}

// The "watch-update" text is written from values taken apart from the runtime; it must say
// what the runtime's own watch list says, also for a repeated name (its first slot shows) and
// while a variable is forced.
TEST(WatchJson, WatchUpdateSaysWhatTheRuntimeWatchListSays) {
    zq_plc_types::CompiledModule module;
    module.name = "Watched";
    module.variable_slots = {
        {"x", PlcValue::dint(1)},
        {"label", PlcValue::string("ab")},
        {"x", PlcValue::int_(2)},
        {"levels", PlcValue::array({PlcValue::real(1.5f), PlcValue::real(2.675f)})},
    };
    module.instructions = {{zq_plc_types::Opcode::Halt, std::nullopt}};
    module.pou_table = {{"Watched", 0}};
    zq_plc_runtime::PlcRuntime runtime(10, 1000, module);
    ASSERT_TRUE(runtime.execute_cycle().has_value());

    const auto expect_same = [&](std::string_view when) {
        auto written = json_io::parse(watch_update_json(runtime));
        ASSERT_TRUE(written.has_value()) << when;
        const auto records = runtime.watch_variables();
        ASSERT_EQ(written->as_array().size(), records.size()) << when;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const json_io::Value& row = written->as_array()[i];
            EXPECT_EQ(row.find("name")->as_string(), records[i].name) << when;
            EXPECT_EQ(json_io::write_compact(*row.find("value")),
                      zq_plc_types::value_json(records[i].value))
                << when << ": " << records[i].name;
            EXPECT_EQ(row.find("display_value")->as_string(), records[i].display_value) << when;
            EXPECT_EQ(row.find("type_name")->as_string(), records[i].type_name) << when;
            EXPECT_EQ(row.find("quality")->as_string(), records[i].quality) << when;
        }
    };
    expect_same("nothing forced");
    ASSERT_TRUE(runtime.force_variable("x", PlcValue::real(7.5f)).has_value());
    expect_same("x forced");
}

}  // namespace
