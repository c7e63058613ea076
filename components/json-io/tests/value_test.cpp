/*
 * Checks how values built in code compare with parsed ones, covering number kinds, object lookup
 * and equality.
 */
#include <gtest/gtest.h>
#include <json_io/parse.hpp>
#include <json_io/value.hpp>

namespace {

using json_io::Value;
using Kind = json_io::Value::Kind;

// The sign of the number picks the kind, not the C++ type: a signed zero becomes Unsigned.
// Otherwise a built 5 would not equal a parsed 5.
TEST(Value, IntegersTakeTheKindTheReaderWouldGiveThem) {
    EXPECT_EQ(Value(5).kind(), Kind::Unsigned);
    EXPECT_EQ(Value(std::int64_t{0}).kind(), Kind::Unsigned);
    EXPECT_EQ(Value(std::int16_t{-5}).kind(), Kind::Signed);
    EXPECT_EQ(Value(std::uint8_t{255}).as_unsigned(), 255u);
    EXPECT_EQ(Value(-5), *json_io::parse("-5"));
    EXPECT_EQ(Value(5), *json_io::parse("5"));
}

TEST(Value, OtherConstructorsAndAccessors) {
    EXPECT_TRUE(Value().is_null());
    EXPECT_TRUE(Value(nullptr).is_null());
    EXPECT_EQ(Value(false).kind(), Kind::Bool);
    EXPECT_EQ(Value("text").as_string(), "text");
    EXPECT_EQ(Value(std::string_view("view")).as_string(), "view");
    // Widening a float to double is exact, so its rounding error becomes visible.
    EXPECT_EQ(Value(0.1f).as_float(), 0.10000000149011612);
    EXPECT_EQ(Value::raw_number("1.0").as_raw_number(), "1.0");
    EXPECT_EQ(Value::raw_number("1.5").as_double(), 1.5);
    EXPECT_EQ(Value(-3).as_double(), -3.0);
    EXPECT_TRUE(Value::raw_number("1").is_number());
    EXPECT_FALSE(Value("1").is_number());
}

TEST(Value, BuildsArraysAndObjects) {
    Value object = Value::object();
    object.insert("a", 1);
    // The insertion returns the stored value, so the element lands in the object's own list.
    object.insert("list", Value::array()).push_back("x");
    // Inserting a key again appends a second entry and keeps the first.
    object.insert("a", 2);
    EXPECT_EQ(object, *json_io::parse(R"({"a":1,"list":["x"],"a":2})"));
    EXPECT_EQ(object.find("a")->as_unsigned(), 2u);  // the last, as a map would hold it
    EXPECT_EQ(object.find("b"), nullptr);
    EXPECT_EQ(Value(1).find("a"), nullptr);
}

// Key order counts as well, and 1 differs from 1.0 because their kinds differ.
TEST(Value, EqualityIgnoresPositionsButNotKinds) {
    EXPECT_EQ(*json_io::parse("[1, {\"a\": true}]"), *json_io::parse("\n\n  [1,{\"a\":true}]"));
    EXPECT_NE(*json_io::parse("1"), *json_io::parse("1.0"));
    EXPECT_NE(*json_io::parse(R"({"a":1,"b":2})"), *json_io::parse(R"({"b":2,"a":1})"));
}

}  // namespace
