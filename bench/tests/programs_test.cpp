// The benchmark measures only what works: every program compiles and runs, each twin computes
// what the Structured Text computes, and the generated program is as long as asked and compiles.

#include "programs.hpp"

#include "generated_source.hpp"
#include "st_program.hpp"
#include "twins.hpp"

#include <gtest/gtest.h>
#include <zq_stc/compile.hpp>

#include <algorithm>

namespace tandrel_bench {
namespace {}  // namespace

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace, so it has to stand outside it.
void PrintTo(const TwinProgram& program, std::ostream* out) {
    *out << program.name;
}

namespace {

class Twins : public ::testing::TestWithParam<TwinProgram> {};

TEST_P(Twins, ComputeWhatTheProgramComputes) {
    auto agreed = check_twins(GetParam());
    // The streamed text is evaluated only when the expectation fails, so error() is not called on
    // a result that holds no error.
    EXPECT_TRUE(agreed) << agreed.error();
}

// The program's name becomes the last part of the test's name, so names must be unique and made of
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Programs, Twins, ::testing::ValuesIn(twin_programs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Samples, CompileAndScan) {
    for (std::string_view id : sample_programs) {
        auto program = StProgram::from_file(sample_path(id));
        ASSERT_TRUE(program) << program.error();
        // The same instance scans three times, so later scans start from the state the earlier
        // ones left.
        for (int scan = 0; scan < 3; ++scan) {
            auto ran = program->scan();
            ASSERT_TRUE(ran) << id << ": " << ran.error();
        }
    }
}

TEST(GeneratedProgram, HasExactlyTheLinesAskedFor) {
    for (std::size_t lines : {60u, 61u, 137u, 10'000u}) {
        const std::string text = generated_program(lines);
        // Newlines are counted, so the last line counts only if it is terminated too.
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), lines);
        EXPECT_TRUE(text.ends_with("END_PROGRAM\n"));
    }
}

TEST(GeneratedProgram, CompilesWithoutErrors) {
    const zq_stc::CompileOutput out = zq_stc::compile(generated_program(10'000));
    // front() must not be called on an empty list, hence the check first.
    EXPECT_TRUE(out.success) << (out.diagnostics.empty() ? "" : out.diagnostics.front().message);
    for (const auto& d : out.diagnostics)
        EXPECT_NE(d.severity, "error") << d.line << ": " << d.message;
}

}  // namespace
}  // namespace tandrel_bench
