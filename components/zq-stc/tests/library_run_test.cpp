// A small library of functions and function blocks written as they are written for any IEC
// 61131-3 system (fixtures/library), called by one program with arguments whose results are
// known, on the register code and on the stack code.

#include "run_support.hpp"

#include <gtest/gtest.h>

namespace zq_stc::testing {
namespace {

TEST(Library, GivesTheKnownResultsOnBothCodes) {
    std::vector<NamedSource> files;
    for (const char* name : {"library_check", "acosh", "asinh", "tanh", "bit_count", "gcd",
                             "leap_year", "day_of_year", "pi_control", "fifo"}) {
        const std::string file = std::string(name) + ".st";
        files.push_back({file, read_fixture("library/" + file)});
    }
    const CompileOutput out = compile_project(files);
    ASSERT_TRUE(out.success) << out.diagnostics.front().message << " in "
                             << out.diagnostics.front().source << " line "
                             << out.diagnostics.front().line;
    const auto scans = watch_scans(*out.module, false, 4);
    EXPECT_EQ(watch_scans(*out.module, true, 4), scans);
    const std::vector<std::string>& seen = scans.back();
    for (const char* expected :
         {"acosh_2=1316.96",  "asinh_1=881.37",    "tanh_half=462.12",   "tanh_big=1.00",
          "bits=8",           "bits_all=32",       "gcd_1=21",           "gcd_2=6",
          "leap_2024=TRUE",   "leap_1900=FALSE",   "leap_2000=TRUE",     "leap_2023=FALSE",
          "march_1st=61",     "new_years_eve=365", "leap_years_eve=366", "y=28.00",
          "pi.LIMITED=FALSE", "taken=20",          "queue.COUNT=1",      "queue.EMPTY=FALSE"}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), expected), seen.end()) << expected;
    }
}

}  // namespace
}  // namespace zq_stc::testing
