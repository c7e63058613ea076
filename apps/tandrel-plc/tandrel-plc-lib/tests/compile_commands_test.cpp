// compile_source and get_diagnostics through the real transport, and a compiled program run.

#include "tandrel_plc_lib/commands/compile_commands.hpp"

#include "backend_fixture.hpp"
#include "tandrel_plc_lib/commands/compile.hpp"
#include "tandrel_plc_lib/ipc.hpp"
#include "tandrel_plc_lib/state.hpp"

#include <fmt/format.h>
#include <json_io/parse.hpp>
#include <test_support/child_process.hpp>
#include <test_support/process_memory.hpp>
#include <zq_stc/compile.hpp>

#include <cstdlib>

using tandrel_test::BackendTest;

namespace {

json_io::Value compile_args(std::string_view source, const char* extra = nullptr,
                            const char* check_only = nullptr) {
    json_io::Value args = json_io::Value::object();
    args.insert("source", std::string(source));
    args.insert("fileName", "main.st");
    if (extra) args.insert("extraSources", *json_io::parse(extra));
    if (check_only) args.insert("checkOnly", *json_io::parse(check_only));
    return args;
}

constexpr std::string_view counter = R"(PROGRAM Main
VAR
    count : DINT := 0;
END_VAR
count := count + 1;
END_PROGRAM
)";

constexpr std::string_view broken = R"(PROGRAM Main
VAR
    count : DINT;
END_VAR
count := nothing_declared + 1;
END_PROGRAM
)";

constexpr std::string_view other_program = R"(PROGRAM Other
VAR
    other : INT := 7;
END_VAR
other := other + 2;
END_PROGRAM
)";

// The first watch row after one scan names the variable of the module that is stored (a first
// scan builds the runtime from it).
std::string first_watched_name(tandrel_test::PageClient& page) {
    auto step = page.call("plc_step");
    if (!step.ok || step.events_before.empty()) return "<no scan: " + step.error() + ">";
    const auto& rows = step.events_before[0].payload.as_array();
    return rows.empty() ? "<no rows>" : rows[0].find("name")->as_string();
}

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
    EXPECT_EQ(page->call("get_diagnostics").value, *bad.value.find("diagnostics"));

    // The earlier module is still there to run.
    auto step = page->call("plc_step");
    ASSERT_TRUE(step.ok) << step.error();
    ASSERT_EQ(step.events_before.size(), 2u);
    const auto& rows = step.events_before[0].payload.as_array();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].find("name")->as_string(), "count");
    EXPECT_EQ(*rows[0].find("value"), *json_io::parse(R"({"Dint":1})"));
}

TEST_F(BackendTest, CheckOnlyReplacesTheDiagnosticsButNeverTheStoredModule) {
    ASSERT_TRUE(page->call("compile_source", compile_args(counter)).ok);

    // A check answers whether the text compiles and its diagnostics, and nothing else: the
    // module it built is neither kept nor sent.
    auto check = page->call("compile_source", compile_args(other_program, nullptr, "true"));
    ASSERT_TRUE(check.ok) << check.error();
    EXPECT_EQ(check.value, *json_io::parse(R"({"success":true,"diagnostics":[]})"));
    EXPECT_EQ(first_watched_name(*page), "count");

    auto bad_check = page->call("compile_source", compile_args(broken, nullptr, "true"));
    ASSERT_TRUE(bad_check.ok);
    EXPECT_FALSE(bad_check.value.find("diagnostics")->as_array().empty());
    EXPECT_EQ(page->call("get_diagnostics").value, *bad_check.value.find("diagnostics"));

    auto wrong_type = page->call("compile_source", compile_args(counter, nullptr, "\"yes\""));
    ASSERT_FALSE(wrong_type.ok);
    EXPECT_TRUE(wrong_type.error().starts_with(
        "invalid args `checkOnly` for command `compile_source`: invalid type"))
        << wrong_type.error();
}

TEST_F(BackendTest, CheckOnlyFalseIsAnOrdinaryCompile) {
    ASSERT_TRUE(page->call("compile_source", compile_args(counter)).ok);
    ASSERT_TRUE(page->call("compile_source", compile_args(other_program, nullptr, "false")).ok);
    EXPECT_EQ(first_watched_name(*page), "other");
}

TEST_F(BackendTest, ExtraSourcesChooseTheProjectCompile) {
    auto alone = page->call("compile_source", compile_args(counter));
    auto with_null = page->call("compile_source", compile_args(counter, "null"));
    EXPECT_EQ(alone.value, with_null.value);
    auto project = page->call("compile_source", compile_args(counter, "[]"));
    ASSERT_TRUE(project.ok) << project.error();
    EXPECT_TRUE(project.value.find("success")->as_bool());
    auto bad_pair = page->call("compile_source", compile_args(counter, R"([["a.st"]])"));
    ASSERT_FALSE(bad_pair.ok);
    EXPECT_TRUE(
        bad_pair.error().starts_with("invalid args `extraSources` for command "
                                     "`compile_source`: invalid length 1"))
        << bad_pair.error();
}

namespace {

// The arguments of a project build: theirs, with one other file of the given text.
json_io::Value with_other_file(json_io::Value args, const std::string& other) {
    json_io::Value pair = json_io::Value::array();
    pair.push_back("other.st");
    pair.push_back(other);
    json_io::Value extra = json_io::Value::array();
    extra.push_back(std::move(pair));
    args.insert("extraSources", std::move(extra));
    return args;
}

// A program of about `bytes`: its head, then `statements` again and again.
std::string repeated(std::string_view head, std::string_view statements, std::size_t bytes) {
    std::string text(head);
    while (text.size() < bytes) text += statements;
    return text + "END_PROGRAM\n";
}

// About `bytes` of plain assignments, the program that cost the most memory per byte.
std::string assignments(std::size_t bytes) {
    return repeated("PROGRAM Flat\nVAR\n  a : INT;\n  b : INT;\n  c : INT;\nEND_VAR\n",
                    "a := b + 1;\nb := c * 2;\nc := a - b;\n", bytes);
}

// About `bytes` of statements that are each an error.
std::string mistakes(std::size_t bytes) {
    return repeated("PROGRAM Wrong\nVAR\n  a : INT;\nEND_VAR\n", "a := b;\n", bytes);
}

}  // namespace

// Sources above the limit, the file and the extra sources together, are refused before they are
// compiled, and the diagnostics of the last compile stay.
TEST_F(BackendTest, SourcesAboveTheLimitAreRefusedUncompiled) {
    ASSERT_FALSE(
        page->call("compile_source", compile_args(broken)).value.find("success")->as_bool());
    const auto limit = tandrel_plc_lib::commands::compile::max_compile_source_bytes;
    const std::string half = assignments(limit / 2 + 16);
    const json_io::Value split = with_other_file(compile_args(half), half);
    for (const json_io::Value& args : {compile_args(assignments(limit + 1)), split}) {
        auto reply = page->call("compile_source", args);
        ASSERT_FALSE(reply.ok);
        EXPECT_TRUE(reply.error().starts_with("the source is too large to compile: "))
            << reply.error();
        EXPECT_TRUE(reply.error().ends_with(" bytes (the limit is 3 MiB)")) << reply.error();
    }
    EXPECT_EQ(page->call("get_diagnostics").value.as_array().size(), 1u);
}

namespace {

// The growth of the peak resident set while `work` runs in a child process of its own, so that
// the peak is that work's; 0 when the work reports failure.
template <typename Work>
std::size_t peak_growth_in_child(Work work) {
    const std::string answer = test_support::in_forked_process([&] {
        const std::size_t before = test_support::peak_resident_bytes();
        const bool done = work();
        return std::to_string(done ? test_support::peak_resident_bytes() - before : 0);
    });
    return std::strtoull(answer.c_str(), nullptr, 10);
}

}  // namespace

// A text full of mistakes gets the first of its diagnostics and one that counts the rest, so
// that neither the reply nor the compile's memory grows with the mistakes: a single text and a
// project of two such files.
TEST_F(BackendTest, DiagnosticsAreTheFirstThousandAndACountOfTheRest) {
    const std::string source = mistakes(64u << 10);
    std::size_t statements = 0;
    for (std::size_t at = source.find(":="); at != std::string::npos;
         at = source.find(":=", at + 1))
        ++statements;
    const json_io::Value project = with_other_file(compile_args(source), source);
    for (const json_io::Value& args : {compile_args(source, nullptr, "true"), project}) {
        auto reply = page->call("compile_source", args);
        ASSERT_TRUE(reply.ok) << reply.error();
        EXPECT_FALSE(reply.value.find("success")->as_bool());
        const auto& shown = reply.value.find("diagnostics")->as_array();
        ASSERT_EQ(shown.size(), zq_stc::max_diagnostics + 1);
        EXPECT_EQ(shown[0].find("message")->as_string(), "undeclared variable 'b'");
        const bool twice = args.find("extraSources") != nullptr;
        const json_io::Value& more = shown.back();
        EXPECT_EQ(more.find("message")->as_string(),
                  fmt::format("and {} more", (twice ? 2 : 1) * statements - 1000));
        EXPECT_EQ(more.find("severity")->as_string(), "error");
        EXPECT_EQ(more.find("line")->as_unsigned(), 1005u);  // the first left out
    }
}

// A compile's peak memory stays within a small multiple of the source's size: the compiler's
// own, for a single text and for a project (about ten times for plain assignments, whose module
// alone is that large), and the command's from the arguments to the written reply (about forty
// times: the module, its JSON form and the reply at once).
TEST(CompileMemory, PeakStaysWithinABoundedMultipleOfTheSource) {
    if (!test_support::peak_memory_is_meaningful) GTEST_SKIP() << "peaks include the sanitizer's";
    const std::string source = assignments(1u << 20);
    const std::vector<zq_stc::NamedSource> project{{"main.st", source}};
    const std::size_t single =
        peak_growth_in_child([&] { return zq_stc::compile(source).success; });
    const std::size_t linked =
        peak_growth_in_child([&] { return zq_stc::compile_project(project).success; });
    for (std::size_t compiler : {single, linked}) {
        EXPECT_GT(compiler, 0u) << "the compile failed";
        EXPECT_LT(compiler, 25 * source.size());
    }

    auto state = tandrel_plc_lib::state::make_app_state();
    const json_io::Value args = compile_args(source);
    const std::size_t command = peak_growth_in_child([&] {
        auto result = tandrel_plc_lib::dispatch("compile_source", args, state, {});
        if (!result || !result->find("success")->as_bool()) return false;
        return tandrel_plc_lib::ok_reply(1u, *result).size() > source.size();
    });
    EXPECT_GT(command, 0u) << "the compile failed";
    EXPECT_LT(command, 80 * source.size());
}

// A check of a text full of mistakes costs no more than that of a legal one: it peaked at about
// three hundred times the source when every mistake was kept.
TEST(CompileMemory, ACheckOfATextFullOfMistakesPeaksLikeALegalOne) {
    if (!test_support::peak_memory_is_meaningful) GTEST_SKIP() << "peaks include the sanitizer's";
    const std::string source = mistakes(1u << 20);
    auto state = tandrel_plc_lib::state::make_app_state();
    const json_io::Value args = compile_args(source, nullptr, "true");
    const std::size_t command = peak_growth_in_child([&] {
        auto result = tandrel_plc_lib::dispatch("compile_source", args, state, {});
        if (!result || result->find("success")->as_bool()) return false;
        return !tandrel_plc_lib::ok_reply(1u, *result).empty();
    });
    EXPECT_GT(command, 0u) << "the check failed";
    EXPECT_LT(command, 33 * source.size()) << command / source.size() << " times the source";
}
