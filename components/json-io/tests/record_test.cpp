/*
 * Checks that one constexpr list of fields can drive both directions, reading a record from JSON
 * and writing it back. Each shape declares its list once and hands it to read_fields and
 * write_fields, so names and order cannot drift apart between the two. The tests compare the
 * written text, read it back and compare the records, then check failure texts and that writing a
 * temporary moves its contents.
 */
#include <gtest/gtest.h>
#include <json_io/record.hpp>
#include <json_io/write.hpp>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace shapes {

struct Limits {
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    friend bool operator==(const Limits&, const Limits&) = default;
};

// The list holds member pointers, not references to one object, so it can be a constant shared by
// all Limits values.
constexpr std::tuple limits_fields{json_io::required("low", &Limits::low),
                                   json_io::required("high", &Limits::high)};

json_io::Status read_value(const json_io::Value& v, Limits& l, json_io::Origin origin) {
    return json_io::read_fields(v, origin, "Limits", l, limits_fields);
}
json_io::Value to_json(const Limits& l) {
    return json_io::write_fields(l, limits_fields);
}

// The defaulted comparison covers each member, so a new member that is left out of the field list
// shows up in the round trip as soon as a case gives it a value other than its default.
struct Channel {
    std::string name;
    bool enabled = true;
    std::optional<std::string> note;  // always written, null when absent
    std::optional<Limits> limits;     // written only when present
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> marks;  // only when not empty
    json_io::Value extra;
    friend bool operator==(const Channel&, const Channel&) = default;
};

// The choice of helper decides what an empty member looks like when written: an empty note under
// optional is written as null, while limits and marks under omittable lose their key. The order
// here is the order of the output and of the array form.
constexpr std::tuple channel_fields{
    json_io::required("name", &Channel::name),    json_io::optional("enabled", &Channel::enabled),
    json_io::optional("note", &Channel::note),    json_io::omittable("limits", &Channel::limits),
    json_io::omittable("marks", &Channel::marks), json_io::required("extra", &Channel::extra)};

json_io::Status read_value(const json_io::Value& v, Channel& c, json_io::Origin origin) {
    return json_io::read_fields(v, origin, "Channel", c, channel_fields);
}
json_io::Value to_json(const Channel& c) {
    return json_io::write_fields(c, channel_fields);
}

}  // namespace shapes

namespace {

TEST(RecordFields, WriteInListOrderAndReadBack) {
    struct Case {
        shapes::Channel channel;
        std::string written;
    };
    // The first row leaves out limits and marks but keeps note and extra as null; the second fills
    // all six fields to show the full order.
    const Case cases[] = {
        {{"a", true, std::nullopt, std::nullopt, {}, nullptr},
         R"({"name":"a","enabled":true,"note":null,"extra":null})"},
        {{"b", false, "n", shapes::Limits{1, 9}, {{"main.st", {3, 7}}}, json_io::Value(5)},
         R"({"name":"b","enabled":false,"note":"n","limits":{"low":1,"high":9},)"
         R"("marks":[["main.st",[3,7]]],"extra":5})"},
    };
    for (const Case& c : cases) {
        const std::string text = json_io::write_compact(shapes::to_json(c.channel));
        EXPECT_EQ(text, c.written);
        auto back = json_io::read_text<shapes::Channel>(text);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, c.channel) << text;
    }
}

// The field list reads with the record reader's own texts.
TEST(RecordFields, ReadFailuresAreTheRecordReadersTexts) {
    // The array row says "invalid length 5" although only two elements are given: the absent
    // optional fields are passed over, and the count is the index of extra, the first required
    // field without an element.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"extra":1})", "missing field `name` at line 1 column 11"},
        {R"({"name":"a","name":"b","extra":1})", "duplicate field `name` at line 1 column 18"},
        {R"({"name":"a","limits":{"low":-1,"high":2},"extra":1})",
         "invalid value: integer `-1`, expected u16 at line 1 column 30"},
        {R"(["a",true])",
         "invalid length 5, expected struct Channel with 6 elements at line 1 "
         "column 10"},
        {R"("a")", "invalid type: string \"a\", expected struct Channel at line 1 column 3"},
    };
    for (const auto& [text, error] : cases) {
        auto read = json_io::read_text<shapes::Channel>(text);
        ASSERT_FALSE(read) << text;
        EXPECT_EQ(read.error(), error);
    }
}

// Writing from an rvalue must move the members out and not copy them, which the address of the
// character data reveals.
TEST(RecordFields, AnRvalueRecordGivesUpItsMembers) {
    struct Reply {
        json_io::Value module;
    };
    constexpr std::tuple reply_fields{json_io::required("module", &Reply::module)};
    // The text is long enough to live on the heap. A short string could be stored inside the
    // object itself, and its address would then change even on a move.
    Reply reply{json_io::Value::raw_json(std::string(1000, ' '))};
    // Taken before the move, since the record has given up its text afterwards.
    const char* text = reply.module.as_raw_json().data();
    json_io::Value written = json_io::write_fields(std::move(reply), reply_fields);
    EXPECT_EQ(written.find("module")->as_raw_json().data(), text);
}

}  // namespace
