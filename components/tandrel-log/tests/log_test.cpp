/*
 * Checks that logging formats nothing while no sink is installed, and that a CapturingSink
 * receives records for its lifetime only. The sink is process-wide, so each test must leave none
 * behind.
 */
#include "tandrel_log/log.hpp"

#include <gtest/gtest.h>

namespace {

struct Loud {
    int* formatted;
};

}  // namespace

template <>
struct fmt::formatter<Loud> : fmt::formatter<std::string_view> {
    auto format(const Loud& loud, fmt::format_context& ctx) const {
        // Counts through a pointer, since format gets a const Loud; a count of 0 proves the
        // formatting was skipped.
        ++*loud.formatted;
        return fmt::formatter<std::string_view>::format("loud", ctx);
    }
};

TEST(Logging, WithoutSinkRecordsAreDiscardedUnformatted) {
    int formatted = 0;
    tandrel_log::info("test", "{}", Loud{&formatted});
    EXPECT_EQ(formatted, 0);
}

TEST(Logging, CapturingSinkKeepsLevelTargetAndText) {
    tandrel_log::CapturingSink sink;
    tandrel_log::warn("zq_mqtt", "connection lost: {}", 7);
    tandrel_log::error("zq_s7", "plain");
    auto records = sink.records();
    // Stops before the indexing below if a record is missing.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, tandrel_log::Level::Warn);
    EXPECT_EQ(records[0].target, "zq_mqtt");
    EXPECT_EQ(records[0].message, "connection lost: 7");
    EXPECT_EQ(tandrel_log::level_name(records[1].level), "error");
}

TEST(Logging, SinkIsRemovedWithTheCapturer) {
    { tandrel_log::CapturingSink sink; }
    EXPECT_FALSE(tandrel_log::has_sink());
}
