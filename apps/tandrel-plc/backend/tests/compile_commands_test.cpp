// compile_source and get_diagnostics through the real transport, and a compiled program run.

#include "backend_fixture.hpp"

#include <json_io/parse.hpp>

using tandrel_test::BackendTest;

namespace {

// A null extra leaves extraSources out altogether, while the text "null" inserts it as a JSON
// null; the tests below need both forms. The text must be valid JSON, because the parse result is
// dereferenced unchecked.
json_io::Value compile_args(std::string_view source, const char* extra = nullptr) {
    json_io::Value args = json_io::Value::object();
    args.insert("source", std::string(source));
    args.insert("fileName", "main.st");
    if (extra) args.insert("extraSources", *json_io::parse(extra));
    return args;
}

// Starts at 0 and adds one per scan, so a single step must leave count at 1.
constexpr std::string_view counter = R"(PROGRAM Main
VAR
    count : DINT := 0;
END_VAR
count := count + 1;
END_PROGRAM
)";

// Uses a name that is never declared, which must give an error and no module.
constexpr std::string_view broken = R"(PROGRAM Main
VAR
    count : DINT;
END_VAR
count := nothing_declared + 1;
END_PROGRAM
)";

}  // namespace

TEST_F(BackendTest, CompileStoresDiagnosticsAlwaysAndTheModuleOnlyWhenOneWasProduced) {
    auto good = page->call("compile_source", compile_args(counter));
    ASSERT_TRUE(good.ok) << good.error();
    EXPECT_TRUE(good.value.find("success")->as_bool());
    EXPECT_EQ(*good.value.find("diagnostics"), json_io::Value::array());
    EXPECT_EQ(good.value.find("pou_count")->as_unsigned(), 1u);
    ASSERT_TRUE(good.value.find("module")->is_object());
    EXPECT_EQ(good.value.find("module")->find("name")->as_string(), "Main");

    auto bad = page->call("compile_source", compile_args(broken));
    ASSERT_TRUE(bad.ok);
    EXPECT_FALSE(bad.value.find("success")->as_bool());
    EXPECT_TRUE(bad.value.find("module")->is_null());
    const auto& diagnostics = bad.value.find("diagnostics")->as_array();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics[0].find("severity")->as_string(), "error");
    // The stored diagnostics are now those of the failed compile, not the empty list of the good
    // one.
    EXPECT_EQ(page->call("get_diagnostics").value, *bad.value.find("diagnostics"));

    // The earlier module is still there to run.
    auto step = page->call("plc_step");
    ASSERT_TRUE(step.ok) << step.error();
    // Both events must arrive before the reply to the step; the first carries the variable rows.
    ASSERT_EQ(step.events_before.size(), 2u);
    const auto& rows = step.events_before[0].payload.as_array();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].find("name")->as_string(), "count");
    // One scan from the initial 0 gives 1, tagged with its type. This also shows that the failed
    // compile did not replace the module.
    EXPECT_EQ(*rows[0].find("value"), *json_io::parse(R"({"Dint":1})"));
}

TEST_F(BackendTest, ExtraSourcesChooseTheProjectCompile) {
    auto alone = page->call("compile_source", compile_args(counter));
    auto with_null = page->call("compile_source", compile_args(counter, "null"));
    // A null must behave exactly like a missing argument.
    EXPECT_EQ(alone.value, with_null.value);
    // An empty list still counts as given, and compiling with it must succeed too.
    auto project = page->call("compile_source", compile_args(counter, "[]"));
    ASSERT_TRUE(project.ok) << project.error();
    EXPECT_TRUE(project.value.find("success")->as_bool());
    // An entry needs two elements, so ["a.st"] is rejected for its length of 1. Only the start of
    // the message is compared.
    auto bad_pair = page->call("compile_source", compile_args(counter, R"([["a.st"]])"));
    ASSERT_FALSE(bad_pair.ok);
    EXPECT_TRUE(bad_pair.error().starts_with("invalid args `extraSources` for command "
                                             "`compile_source`: invalid length 1"))
        << bad_pair.error();
}
