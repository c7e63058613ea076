// scan_mdns_targets against a python3-zeroconf responder, inside this test's own network
// namespace (the backend and its page talk over that namespace's loopback).

#include "backend_fixture.hpp"
#include "tandrel_plc_lib/commands/target_discovery.hpp"

#include <gtest/gtest.h>
#include <json_io/write.hpp>
#include <mdns_responder.hpp>
#include <private_network.hpp>
#include <test_support/child_process.hpp>

#include <algorithm>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tandrel_test {
namespace {

using tandrel_plc_lib::commands::target::DiscoveredTarget;
using tandrel_plc_lib::commands::target::runtime_service_type;
using zq_mdns::test_peers::MdnsResponder;

// Runs once before the first test, because responders, scans and the page all need the namespace
// to be in place. enter_private_network answers an error text, empty on success. A fatal failure
// here makes gtest skip the tests instead of letting them run on the host's network.
class PrivateNetwork : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(zq_mdns::test_peers::enter_private_network(), ""); }
};
// The variable exists for its initializer, which registers the environment during static
// initialization, before RUN_ALL_TESTS. gtest takes ownership of the object, so nothing here may
// delete it.
[[maybe_unused]] const auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

// A scan reports the full service instance name: "Line A" comes back followed by the service type,
// the domain and the closing dot.
constexpr const char* line_a = "Line A._tandrel-runtime._tcp.local.";

std::vector<std::string> ips_of(const json_io::Value& targets) {
    std::vector<std::string> ips;
    for (const json_io::Value& target : targets.as_array())
        ips.push_back(target.find("ip")->as_string());
    std::sort(ips.begin(), ips.end());
    return ips;
}

TEST_F(BackendTest, ScanListsEachAddressOfAResolvedRuntimeAsOneEntry) {
    MdnsResponder responder;
    responder.register_instance("Line A", runtime_service_type, 8080,
                                {"127.0.0.2", "2001:db8:0:0:1:0:0:1"});
    // Has another service type, so it must not appear: the two addresses of Line A give two
    // entries, and a third would mean the type was not filtered.
    responder.register_instance("Printer", "_other-runtime._tcp.local.", 631, {"127.0.0.4"});
    Reply reply = page->call("scan_mdns_targets");
    ASSERT_TRUE(reply.ok) << reply.error();
    ASSERT_EQ(reply.value.as_array().size(), 2u) << json_io::write_compact(reply.value);
    for (const json_io::Value& target : reply.value.as_array()) {
        // The size is asserted before the members are indexed. The order name, ip, port is part of
        // what the page receives.
        ASSERT_EQ(target.as_object().size(), 3u);
        EXPECT_EQ(target.as_object()[0].key, "name");
        EXPECT_EQ(target.find("name")->as_string(), line_a);
        EXPECT_EQ(target.as_object()[1].key, "ip");
        EXPECT_EQ(target.as_object()[2].key, "port");
        EXPECT_EQ(target.find("port")->as_unsigned(), 8080u);
    }
    // The IPv6 address was registered with two zero runs of equal length and comes back in
    // canonical form, where the first run is the one shortened to "::".
    EXPECT_EQ(ips_of(reply.value), (std::vector<std::string>{"127.0.0.2", "2001:db8::1:0:0:1"}));
}

// No responder is registered, and finding nothing is a success with an empty array, not an error.
TEST_F(BackendTest, ScanWithNoRuntimeAnswersAnEmptyList) {
    Reply reply = page->call("scan_mdns_targets");
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(json_io::write_compact(reply.value), "[]");
}

// Repeated answers to re-sent queries and repeated announcements list a runtime once.
TEST(MdnsScan, ARuntimeAnnouncedTwiceIsListedOnce) {
    MdnsResponder responder;
    responder.register_instance("Line A", runtime_service_type, 8080, {"127.0.0.2"});
    responder.update_instance("Line A", runtime_service_type, 8080, {"127.0.0.2"});
    auto found =
        tandrel_plc_lib::commands::target::scan_mdns_targets(std::chrono::milliseconds(1500));
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, (std::vector<DiscoveredTarget>{{line_a, "127.0.0.2", 8080}}));
}

// A fresh namespace has only its loopback, down: no interface can join the group.
TEST(MdnsScan, WithoutAMulticastInterfaceTheBrowserCannotStart) {
    // unshare replaces the caller's network namespace, so it happens in a forked child. The parent
    // keeps the loopback that other tests use, and the outcome comes back as text.
    const std::string text = test_support::in_forked_process([] {
        if (::unshare(CLONE_NEWNET) != 0) return std::string("cannot unshare");
        auto found =
            tandrel_plc_lib::commands::target::scan_mdns_targets(std::chrono::milliseconds(100));
        return found ? std::string("no failure") : found.error();
    });
    EXPECT_EQ(text, "mDNS init failed: no network interface could join the multicast DNS group");
}

}  // namespace
}  // namespace tandrel_test
