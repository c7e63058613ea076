// Every built-in sample builds without errors.

#include "tandrel_plc_lib/commands/files.hpp"

#include <gtest/gtest.h>
#include <zq_stc/compile.hpp>

TEST(SampleTemplates, EachSampleCompiles) {
    // The checks in this loop do not stop the test, so one run reports the broken samples
    // together.
    for (const auto& sample : tandrel_plc_lib::commands::files::sample_templates()) {
        const zq_stc::CompileOutput out = zq_stc::compile(sample.source);
        EXPECT_TRUE(out.success) << sample.id;
        EXPECT_TRUE(out.module.has_value()) << sample.id;
        EXPECT_EQ(out.pou_count, 1u) << sample.id;
        for (const zq_stc::Diagnostic& d : out.diagnostics) {
            // Warnings and other milder diagnostics are allowed; errors are listed with their
            // position to explain a failed build.
            if (d.severity != "error") continue;
            ADD_FAILURE() << sample.id << ": " << d.severity << " " << d.message << " at " << d.line
                          << ":" << d.col;
        }
    }
}
