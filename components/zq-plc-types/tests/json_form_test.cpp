/*
 * Checks the JSON text of values, instructions and whole modules. value_json and module_json
 * return a new string, append_json adds to a given one, and write_json works through a
 * json_io::Writer so that a module can sit inside a larger document. Values are objects with a
 * single key that names their kind. The bounded form is compared with the full one: equal for
 * small values, cut off with a marker for deep or wide ones.
 */
#include "value_cases.hpp"

#include <gtest/gtest.h>
#include <zq_plc_types/json_form.hpp>
#include <zq_plc_types/value_format.hpp>

#include <limits>

namespace zq_plc_types {
namespace {

TEST(JsonForm, ValuesAreExternallyTagged) {
    // Quotes, backslashes and control characters are escaped, while valid UTF-8 passes through as
    // it is. The expected String text is split in two literals because a raw literal would keep
    // \xc3 as four characters. The lowest Dint is written as a subtraction because 2147483648 does
    // not fit in an int.
    const std::vector<ValueCase<std::string>> cases{
        {PlcValue::boolean(true), R"({"Bool":true})"},
        {PlcValue::byte(255), R"({"Byte":255})"},
        {PlcValue::int_(-32768), R"({"Int":-32768})"},
        {PlcValue::dint(-2147483647 - 1), R"({"Dint":-2147483648})"},
        {PlcValue::time(1500), R"({"Time":1500})"},
        {PlcValue::word(65535), R"({"Word":65535})"},
        {PlcValue::dword(4294967295u), R"({"Dword":4294967295})"},
        {PlcValue::string("a\"b\\c\n\x01\xc3\xa9"), R"({"String":"a\"b\\c\n\u0001)"
                                                    "\xc3\xa9\"}"},
        {PlcValue::enumeration("Red"), R"({"Enum":"Red"})"},
        {PlcValue::array({PlcValue::int_(1), PlcValue::boolean(false)}),
         R"({"Array":[{"Int":1},{"Bool":false}]})"},
        {PlcValue::array({}), R"({"Array":[]})"},
        {PlcValue::structure({{"a", PlcValue::boolean(true)}}),
         R"({"Struct":[["a",{"Bool":true}]]})"},
        {PlcValue::structure({}), R"({"Struct":[]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(value_json(c.value), c.expected);
}

// Digits are the fewest that read back as the same float, hence 0.1 and, for the smallest
// denormal, 1e-45. Whole numbers keep a .0 so that they stay recognisable as reals. Plain notation
// still holds at 1e12 and 0.000001, and the exponent takes over by 1e13 and 1e-7; the debug form
// changes at other sizes. Zero keeps its sign.
TEST(JsonForm, RealsAreShortestSinglePrecisionText) {
    const std::vector<ValueCase<std::string>> cases{
        {PlcValue::real(1.0f), R"({"Real":1.0})"},
        {PlcValue::real(0.1f), R"({"Real":0.1})"},
        {PlcValue::real(-2.5f), R"({"Real":-2.5})"},
        {PlcValue::real(0.0f), R"({"Real":0.0})"},
        {PlcValue::real(-0.0f), R"({"Real":-0.0})"},
        {PlcValue::real(123456.79f), R"({"Real":123456.79})"},
        {PlcValue::real(1e12f), R"({"Real":1000000000000.0})"},
        {PlcValue::real(1e13f), R"({"Real":1e13})"},
        {PlcValue::real(1.5e20f), R"({"Real":1.5e20})"},
        {PlcValue::real(1e-6f), R"({"Real":0.000001})"},
        {PlcValue::real(1e-7f), R"({"Real":1e-7})"},
        {PlcValue::real(1.25e-7f), R"({"Real":1.25e-7})"},
        {PlcValue::real(std::numeric_limits<float>::max()), R"({"Real":3.4028235e38})"},
        {PlcValue::real(std::numeric_limits<float>::denorm_min()), R"({"Real":1e-45})"},
        // JSON has no number for these: their texts, as the display form writes them.
        {PlcValue::real(nan), R"({"Real":"NaN"})"},
        {PlcValue::real(inf), R"({"Real":"inf"})"},
        {PlcValue::real(-inf), R"({"Real":"-inf"})"},
    };
    // Comparing texts also works for NaN, which as a float would not equal itself.
    for (const auto& c : cases) EXPECT_EQ(value_json(c.value), c.expected);
}

TEST(JsonForm, InstructionsNameTheirOpcode) {
    std::string out;
    append_json(out, Instruction{Opcode::Add, std::nullopt});
    EXPECT_EQ(out, R"({"opcode":"Add","operand":null})");
    // append_json adds to the end, so the earlier text has to go before the next comparison.
    out.clear();
    append_json(out, Instruction{Opcode::JumpIfFalse, -4});
    EXPECT_EQ(out, R"({"opcode":"JumpIfFalse","operand":-4})");
    out.clear();
    // An opcode on its own is a bare string, without the object that an instruction gets.
    append_json(out, Opcode::RTrigCall);
    EXPECT_EQ(out, R"("RTrigCall")");
}

// Slots, pou_table entries and line_map entries become two-element arrays, not objects, which
// keeps their order and allows repeated names.
TEST(JsonForm, ModuleKeysInOrderAndPairsAsArrays) {
    CompiledModule module;
    module.name = "Main";
    module.instructions = {{Opcode::LoadVar, 0}, {Opcode::Halt, std::nullopt}};
    module.variable_slots = {{"x", PlcValue::int_(5)}, {"_case_sel", PlcValue::dint(0)}};
    module.pou_table = {{"Main", 0}};
    module.name_constants = {"Red", "it's"};
    module.line_map = {{0, 3}, {1, 4}};
    EXPECT_EQ(module_json(module),
              R"({"name":"Main","instructions":[{"opcode":"LoadVar","operand":0},)"
              R"({"opcode":"Halt","operand":null}],"variable_slots":[["x",{"Int":5}],)"
              R"(["_case_sel",{"Dint":0}]],"pou_table":[["Main",0]],)"
              R"("name_constants":["Red","it's"],"line_map":[[0,3],[1,4]]})");
    // Empty parts stay as empty arrays, so the same six keys are there for any module.
    EXPECT_EQ(module_json(CompiledModule{}),
              R"({"name":"","instructions":[],"variable_slots":[],"pou_table":[],)"
              R"("name_constants":[],"line_map":[]})");
}

// The byte C3 opens a two-byte sequence that the text ends before completing. It is replaced by EF
// BF BD, the UTF-8 form of U+FFFD, so the result remains valid JSON.
TEST(JsonForm, InvalidUtf8FromByteOperationsBecomesReplacementCharacters) {
    EXPECT_EQ(value_json(PlcValue::string("ok\xc3")), "{\"String\":\"ok\xef\xbf\xbd\"}");
}

TEST(JsonForm, ModuleNestsInsideALargerDocument) {
    CompiledModule module;
    module.name = "P";
    std::string reply;
    json_io::Writer writer(reply);
    writer.begin_object();
    writer.key("success");
    writer.boolean(true);
    writer.key("module");
    // Must directly follow its key, since the module is written as that key's value. It closes
    // only its own object; the outer one is closed by the caller.
    write_json(writer, module);
    writer.end_object();
    EXPECT_EQ(reply, R"({"success":true,"module":)" + module_json(module) + "}");
}

TEST(JsonForm, AppendingKeepsWhatTheBufferHeld) {
    std::string out = "[";
    append_json(out, PlcValue::word(1));
    EXPECT_EQ(out, R"([{"Word":1})");
}

std::string bounded_json(const PlcValue& value) {
    std::string out;
    json_io::Writer writer(out);
    write_bounded_json(writer, value);
    return out;
}

// The loop runs format_depth_limit + 1 times, one array more than the bounded form opens. The
// innermost array therefore keeps its tag but has the string "..." in place of its list, and the 7
// is missing, while value_json still reaches it.
TEST(BoundedJsonForm, StopsAtTheDepthLimitWhereTheFullFormGoesOn) {
    PlcValue value = PlcValue::int_(7);
    for (std::size_t i = 0; i <= format_depth_limit; ++i) value = PlcValue::array({value});
    const std::string bounded = bounded_json(value);
    EXPECT_NE(bounded.find(R"({"Array":"..."})"), std::string::npos) << bounded;
    EXPECT_EQ(bounded.find(R"({"Int":7})"), std::string::npos);
    EXPECT_NE(value_json(value).find(R"({"Int":7})"), std::string::npos);
}

TEST(BoundedJsonForm, ItemsPastTheValueLimitEndInTheMarker) {
    // Below both limits the two forms give the same text.
    const PlcValue small = PlcValue::structure({{"a", PlcValue::array({PlcValue::int_(1)})}});
    EXPECT_EQ(bounded_json(small), value_json(small));

    const PlcValue wide = PlcValue::array(std::vector<PlcValue>(50'000, PlcValue::dint(5)));
    const std::string bounded = bounded_json(wide);
    // The marker is one more array element, and the brackets are still closed, so the cut text can
    // be parsed.
    EXPECT_TRUE(bounded.ends_with(R"({"Dint":5},"..."]})"));
    // An item such as {"Dint":5} with its comma takes 11 characters, so 12 per allowed value
    // leaves room for the wrapper and the marker.
    EXPECT_LT(bounded.size(), 12 * format_value_limit);
    EXPECT_GT(value_json(wide).size(), 50'000 * 10u);
}

}  // namespace
}  // namespace zq_plc_types
