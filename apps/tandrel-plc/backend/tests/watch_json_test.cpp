// The watch's JSON forms of a value stop at a depth and a number of values: a module need not
// come from our compiler, and one that nests a structure in itself doubles it at every scan.

#include "tandrel_plc_lib/commands/watch.hpp"

#include <gtest/gtest.h>
#include <json_io/write.hpp>
#include <zq_plc_types/value_format.hpp>

#include <string>
#include <vector>

namespace {

using tandrel_plc_lib::commands::watch::plc_value_to_json;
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

}  // namespace
