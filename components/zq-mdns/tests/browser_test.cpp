// The browser against a python3-zeroconf responder, both inside this test's own network
// namespace.

#include "mdns_responder.hpp"
#include "private_network.hpp"

#include <gtest/gtest.h>
#include <zq_mdns/service_browser.hpp>

#include <algorithm>

namespace zq_mdns {
namespace {

using Kind = BrowseEvent::Kind;
using test_peers::MdnsResponder;

// GoogleTest sets environments up before the first test, so the browsers and responders below are
// created inside the namespace. A failed ASSERT here is fatal, and GoogleTest then runs no test.
class PrivateNetwork : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(test_peers::enter_private_network(), ""); }
};
// Registration has to happen before main runs the tests, hence a namespace-scope initializer.
// GoogleTest owns the object and deletes it; the pointer only gives the call a place to stand.
[[maybe_unused]] const auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

constexpr const char* service_type = "_tandrel-runtime._tcp.local.";
constexpr const char* line_a = "Line A._tandrel-runtime._tcp.local.";
// Only ever written into records; nothing is sent to them.
const std::vector<std::string> two_addresses{"127.0.0.2", "2001:db8::1:0:0:1"};

// Bounds a wait for something that is on its way; reached only when a test fails.
constexpr auto event_limit = std::chrono::seconds(20);

std::vector<std::string> texts(const std::vector<IpAddress>& addresses) {
    std::vector<std::string> out;
    for (const IpAddress& address : addresses) out.push_back(address.text());
    std::sort(out.begin(), out.end());
    return out;
}

// Throws instead of returning null: GoogleTest turns the exception into a test failure that shows
// the browser's own error, even from the fixture's member initializer.
std::unique_ptr<ServiceBrowser> browsing() {
    auto browser = ServiceBrowser::create();
    if (!browser) throw std::runtime_error("create: " + browser.error());
    if (auto started = (*browser)->browse(service_type); !started) {
        throw std::runtime_error("browse: " + started.error());
    }
    return std::move(*browser);
}

// The deadline is an absolute time taken anew on each call, so one slow event does not shorten the
// wait for the next. Throwing ends the test before it can judge an event that never came.
BrowseEvent next_event(ServiceBrowser& browser) {
    auto event = browser.next_event(std::chrono::steady_clock::now() + event_limit);
    if (!event) throw std::runtime_error("no event came");
    return *event;
}

// The browser's events after SearchStarted, as a responder causes them.
class Browsing : public ::testing::Test {
  protected:
    // Takes SearchStarted off the queue, so a test body's first next() is about what its responder
    // did.
    void SetUp() override { EXPECT_EQ(next().kind, Kind::SearchStarted); }

    BrowseEvent next() { return next_event(*browser); }

    void expect_found(const std::string& name) {
        BrowseEvent event = next();
        EXPECT_EQ(event.kind, Kind::ServiceFound);
        EXPECT_EQ(event.full_name, name);
    }

    // Consumes exactly one event, as expect_found does, so the order of these calls is the order
    // of events a test demands. The addresses are taken by value to be sorted the way texts()
    // sorts.
    void expect_resolved(const std::string& name, std::vector<std::string> addresses,
                         std::uint16_t port) {
        BrowseEvent event = next();
        EXPECT_EQ(event.kind, Kind::ServiceResolved);
        EXPECT_EQ(event.full_name, name);
        std::sort(addresses.begin(), addresses.end());
        EXPECT_EQ(texts(event.addresses), addresses);
        EXPECT_EQ(event.port, port);
    }

    // Built anew for each test, before its body starts a responder, so the first announcement
    // finds the browser listening. It also outlives the responder, which is a local of the body.
    std::unique_ptr<ServiceBrowser> browser = browsing();
};

TEST_F(Browsing, ResolvesAnInstanceWithIpv4AndIpv6Addresses) {
    MdnsResponder responder;
    responder.register_instance("Line A", service_type, 8080, two_addresses);
    expect_found(line_a);
    // Both addresses must come in a single ServiceResolved; an event for the IPv4 address alone
    // would fail the comparison.
    expect_resolved(line_a, two_addresses, 8080);
}

TEST_F(Browsing, RepeatedAnnouncementsAreNotResolvedAgain) {
    MdnsResponder responder;
    responder.register_instance("Line A", service_type, 8080, two_addresses);
    expect_found(line_a);
    expect_resolved(line_a, two_addresses, 8080);
    // Same port and addresses as registered, so no event may follow. If one did, the
    // expect_resolved below would read it and find two addresses instead of three.
    responder.update_instance("Line A", service_type, 8080, two_addresses);
    // Responses come in the order sent: the next event can only be about the new address.
    responder.update_instance("Line A", service_type, 8080,
                              {"127.0.0.2", "127.0.0.3", "2001:db8::1:0:0:1"});
    expect_resolved(line_a, {"127.0.0.2", "127.0.0.3", "2001:db8::1:0:0:1"}, 8080);
}

TEST_F(Browsing, AGoodbyeRemovesAndAReturnResolvesAgain) {
    MdnsResponder responder;
    responder.register_instance("Line A", service_type, 8080, two_addresses);
    expect_found(line_a);
    expect_resolved(line_a, two_addresses, 8080);
    responder.unregister_instance("Line A", service_type);
    BrowseEvent removed = next();
    EXPECT_EQ(removed.kind, Kind::ServiceRemoved);
    EXPECT_EQ(removed.full_name, line_a);
    // The new port tells the fresh resolution from a stale one, which would still carry 8080.
    responder.register_instance("Line A", service_type, 8081, two_addresses);
    // An answer the responder had queued before the goodbye may still go out after it, followed
    // by the goodbye's repeats: stale events, which end once the return is resolved.
    bool found_since_removed = false;
    // Silence cannot keep this loop running, since next() throws once event_limit has passed.
    for (BrowseEvent event = next(); !(event.kind == Kind::ServiceResolved && event.port == 8081);
         event = next()) {
        EXPECT_EQ(event.full_name, line_a);
        // Only the last change before the resolution counts: Found, Removed, Found, Resolved on
        // 8081 ends with true, while Found, Removed, Resolved ends with false.
        if (event.kind == Kind::ServiceRemoved) found_since_removed = false;
        if (event.kind == Kind::ServiceFound) found_since_removed = true;
    }
    EXPECT_TRUE(found_since_removed);
}

TEST_F(Browsing, OtherServiceTypesAreNotReported) {
    MdnsResponder responder;
    // Registered before Line A, so that a report about the printer would be read by expect_found
    // and fail on its name.
    responder.register_instance("Printer", "_other-runtime._tcp.local.", 631, {"127.0.0.4"});
    responder.register_instance("Line A", service_type, 8080, two_addresses);
    expect_found(line_a);
    expect_resolved(line_a, two_addresses, 8080);
}

TEST_F(Browsing, ReportsEveryInstanceOfTheType) {
    MdnsResponder responder;
    responder.register_instance("Line A", service_type, 8080, {"127.0.0.2"});
    expect_found(line_a);
    expect_resolved(line_a, {"127.0.0.2"}, 8080);
    // Line B starts only after both events of Line A are read, which fixes the order of the four.
    // A second report of Line A would show up here as a wrong name.
    responder.register_instance("Line B", service_type, 8090, {"127.0.0.5"});
    expect_found("Line B._tandrel-runtime._tcp.local.");
    expect_resolved("Line B._tandrel-runtime._tcp.local.", {"127.0.0.5"}, 8090);
}

TEST_F(Browsing, NothingToFindEndsWithSearchStopped) {
    // Asks the browser directly, because the next_event helper throws on a timeout and here the
    // timeout is the expected result.
    EXPECT_FALSE(
        browser->next_event(std::chrono::steady_clock::now() + std::chrono::milliseconds(300)));
    browser->stop_browse();
    EXPECT_EQ(next().kind, Kind::SearchStopped);
    // Only the absence of an event is checked, not how soon the call returns.
    EXPECT_FALSE(browser->next_event(std::chrono::steady_clock::now() + event_limit));
}

// A responder that answers on one transport only: the browser hears it on that one.
class OneTransport : public ::testing::TestWithParam<const char*> {};

TEST_P(OneTransport, ResolvesOverIt) {
    auto browser = browsing();
    EXPECT_EQ(next_event(*browser).kind, Kind::SearchStarted);
    MdnsResponder responder(GetParam());
    responder.register_instance("Line A", service_type, 8080, two_addresses);
    EXPECT_EQ(next_event(*browser).kind, Kind::ServiceFound);
    BrowseEvent resolved = next_event(*browser);
    EXPECT_EQ(resolved.kind, Kind::ServiceResolved);
    EXPECT_EQ(resolved.full_name, line_a);
    EXPECT_EQ(resolved.port, 8080);
    // Which of the two addresses arrive is left open; one is enough.
    EXPECT_FALSE(resolved.addresses.empty());
}

INSTANTIATE_TEST_SUITE_P(Transports, OneTransport, ::testing::Values("v4", "v6"));

TEST(OverlappingBrowsers, EachHearsTheInstance) {
    auto first = browsing();
    auto second = browsing();
    MdnsResponder responder;
    responder.register_instance("Line A", service_type, 8080, two_addresses);
    // Both searches began before the responder did. The second browser's events are read only
    // after the first's, so they must still be waiting for it.
    for (ServiceBrowser* browser : {first.get(), second.get()}) {
        EXPECT_EQ(next_event(*browser).kind, Kind::SearchStarted);
        EXPECT_EQ(next_event(*browser).kind, Kind::ServiceFound);
        BrowseEvent resolved = next_event(*browser);
        EXPECT_EQ(resolved.kind, Kind::ServiceResolved);
        EXPECT_EQ(texts(resolved.addresses),
                  (std::vector<std::string>{"127.0.0.2", "2001:db8::1:0:0:1"}));
    }
}

}  // namespace
}  // namespace zq_mdns
