/*
 * Covers the way of a deep link: a text is read and serialised, the first of a list is picked, and
 * a second launch passes its links to the running instance. The instance test makes two claims on
 * one folder, where the first gets a channel and the second finds it taken.
 */
#include "tandrel_shell/deep_link.hpp"

#include <gtest/gtest.h>
#include <test_support/temp_dir.hpp>

#include <unistd.h>

using tandrel_shell::first_deep_link;
using tandrel_shell::serialize_url;

TEST(DeepLink, UrlsAreReadAndSerialised) {
    struct Case {
        const char* in;
        const char* out;  // nullptr: not a URL
    };
    // The scheme is lowered, outer spaces are dropped, and a space or a non-ASCII byte is
    // percent-encoded, so the two UTF-8 bytes C3 A9 become %C3%A9.
    const Case cases[] = {
        {"tandrel-plc://open?scada=https://s.example&ip=10.0.0.5",
         "tandrel-plc://open?scada=https://s.example&ip=10.0.0.5"},
        {"TANDREL-PLC://open?device=a b", "tandrel-plc://open?device=a%20b"},
        {"  tandrel-plc://x  ", "tandrel-plc://x"},
        {"tandrel-plc://x?n=\xC3\xA9", "tandrel-plc://x?n=%C3%A9"},
        {"no scheme here", nullptr},
        {"", nullptr},
        {"://missing", nullptr},
    };
    for (const Case& c : cases) {
        auto url = serialize_url(c.in);
        if (c.out) {
            ASSERT_TRUE(url.has_value()) << c.in << ": " << url.error();
            EXPECT_EQ(*url, c.out);
        } else {
            EXPECT_FALSE(url.has_value()) << c.in;
        }
    }
}

TEST(DeepLink, AReportGivesItsFirstUrlOrNothing) {
    std::vector<std::string> two{"tandrel-plc://first", "tandrel-plc://second"};
    EXPECT_EQ(first_deep_link(two), "tandrel-plc://first");
    EXPECT_EQ(first_deep_link({}), std::nullopt);
    // One unreadable entry voids the whole list, even though the entry before it is a good URL.
    std::vector<std::string> unreadable{"tandrel-plc://first", "not a url"};
    EXPECT_EQ(first_deep_link(unreadable), std::nullopt);
}

TEST(DeepLink, ASecondLaunchHandsItsUrlsToTheFirst) {
    const test_support::TempDir scratch("tandrel-instance");
    const auto folder = scratch.path() / "instance";
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> received;
    auto first = tandrel_shell::InstanceChannel::claim_or_forward(
        folder, {}, [&](std::vector<std::string> urls) {
            // The test body waits on another thread's behalf, so the list is shared only under the
            // mutex.
            std::lock_guard lock(mutex);
            received = std::move(urls);
            arrived.notify_all();
        });
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_NE(*first, nullptr);

    std::vector<std::string> urls{"tandrel-plc://a", "tandrel-plc://b"};
    auto second = tandrel_shell::InstanceChannel::claim_or_forward(folder, urls, {});
    ASSERT_TRUE(second.has_value()) << second.error();
    // A null channel without an error means the URLs were handed over and this launch has nothing
    // to own.
    EXPECT_EQ(*second, nullptr);
    // The predicate looks at the list itself, so a delivery that came before this wait is not
    // missed.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !received.empty(); }));
    EXPECT_EQ(received, urls);
    // Released before the channel goes, so that a callback still waiting for the mutex can finish.
    lock.unlock();
    first->reset();
}

TEST(DeepLink, AForeignOrOpenFolderIsRefused) {
    const test_support::TempDir folder("tandrel-open");
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    EXPECT_FALSE(
        tandrel_shell::InstanceChannel::claim_or_forward(folder.path(), {}, {}).has_value());
}
