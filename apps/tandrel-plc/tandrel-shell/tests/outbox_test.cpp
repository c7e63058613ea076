#include "tandrel_shell/outbox.hpp"

#include <gtest/gtest.h>

using tandrel_shell::Outbox;
using tandrel_shell::OutgoingMessage;

namespace {

OutgoingMessage message(std::string text, std::string coalesce_key = {}) {
    return {std::make_shared<const std::string>(std::move(text)), std::move(coalesce_key)};
}

std::vector<std::string> drain(Outbox& outbox) {
    std::vector<std::string> out;
    while (auto* next = outbox.start_next()) {
        out.push_back(*next->text);
        outbox.pop_front();
    }
    return out;
}

}  // namespace

TEST(Outbox, KeepsOrderWhileThePageReads) {
    Outbox outbox(2);
    outbox.push(message("w1", "watch"));
    outbox.push(message("reply"));
    outbox.push(message("w2", "watch"));
    EXPECT_EQ(drain(outbox), (std::vector<std::string>{"w1", "reply", "w2"}));
}

TEST(Outbox, BacklogKeepsOnlyNewestWatchUpdateAndEveryOtherMessage) {
    Outbox outbox(2);
    auto* in_flight = outbox.start_next();
    EXPECT_EQ(in_flight, nullptr);
    outbox.push(message("w1", "watch"));
    ASSERT_NE(outbox.start_next(), nullptr);  // w1 is being written and must survive
    outbox.push(message("state1"));
    outbox.push(message("w2", "watch"));
    outbox.push(message("reply"));
    outbox.push(message("w3", "watch"));  // over the bound: w2 goes
    outbox.pop_front();
    EXPECT_EQ(drain(outbox), (std::vector<std::string>{"state1", "reply", "w3"}));
}

TEST(Outbox, PageThatNeverReadsIsGivenUp) {
    Outbox outbox(2, 10);
    EXPECT_TRUE(outbox.push(message("12345")));
    EXPECT_TRUE(outbox.push(message("12345")));
    EXPECT_FALSE(outbox.push(message("1")));
}

// A flood of two kinds of state events: each kind keeps its newest, the queue stays near its
// bound, and the messages without a key all stay in order.
TEST(Outbox, EachKeyKeepsItsNewestAndTheQueueStaysBounded) {
    Outbox outbox(4);
    outbox.push(message("reply1"));
    for (int i = 0; i < 1000; ++i) {
        outbox.push(message("s" + std::to_string(i), "state"));
        outbox.push(message("w" + std::to_string(i), "watch"));
        EXPECT_LE(outbox.size(), 7u);
    }
    outbox.push(message("reply2"));
    EXPECT_EQ(drain(outbox), (std::vector<std::string>{"reply1", "s999", "w999", "reply2"}));
}
