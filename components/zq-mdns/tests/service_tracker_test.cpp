/*
 * Drives ServiceTracker with hand-made messages and no network: absorb() takes a message and
 * returns the events it causes, which are compared in order. The tracker remembers what it
 * absorbed, so within a test each call builds on the ones before it. The helpers describe one
 * instance on one host, and their arguments vary just what a test is about, such as port, TTL or
 * cache-flush bit. Where records are held back on purpose, questions() shows what the tracker
 * still wants to know.
 */
#include <gtest/gtest.h>
#include <zq_mdns/service_tracker.hpp>

namespace zq_mdns {
namespace {

using Kind = BrowseEvent::Kind;

const Name service_type = name_from_text("_tandrel-runtime._tcp.local.");
const Name instance = name_from_text("Line A._tandrel-runtime._tcp.local.");
const Name host = name_from_text("line-a.local.");
constexpr const char* full_name = "Line A._tandrel-runtime._tcp.local.";

const IpAddress v4 = IpAddress::v4({127, 0, 0, 2});
const IpAddress v4_other = IpAddress::v4({127, 0, 0, 3});
const IpAddress v6 = IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});

// A TTL of 0 turns the record into a goodbye. The cache-flush bit stays off, as other instances
// have PTR records under the same name.
ResourceRecord ptr(const Name& type, const Name& target, std::uint32_t ttl = 4500) {
    return {type, record_type::ptr, class_in, false, ttl, PtrData{target}};
}
ResourceRecord srv(std::uint16_t port, std::uint32_t ttl = 120) {
    return {instance, record_type::srv, class_in, true, ttl, SrvData{0, 0, port, host}};
}
// Starts as an AAAA record and is rewritten for IPv4, whose address is in the first four of
// ip.bytes.
ResourceRecord address(const IpAddress& ip, bool cache_flush = true, std::uint32_t ttl = 120) {
    ResourceRecord record{host, record_type::aaaa, class_in, cache_flush, ttl, AaaaData{ip.bytes}};
    if (!ip.is_v6) {
        record.type = record_type::a;
        record.data = AData{{ip.bytes[0], ip.bytes[1], ip.bytes[2], ip.bytes[3]}};
    }
    return record;
}

Message response(std::vector<ResourceRecord> answers,
                 std::vector<ResourceRecord> additionals = {}) {
    Message m;
    // Response and authoritative bits. The tracker ignores a message without the response bit, as
    // the test that sets flags to 0 shows.
    m.flags = 0x8400;
    m.answers = std::move(answers);
    m.additionals = std::move(additionals);
    return m;
}

// Found and removed events carry the name alone: no addresses, and port 0.
BrowseEvent found() {
    return {Kind::ServiceFound, full_name, {}, 0};
}
BrowseEvent removed() {
    return {Kind::ServiceRemoved, full_name, {}, 0};
}
// The order of the addresses counts here, because the events are compared as they are.
BrowseEvent resolved(std::vector<IpAddress> addresses, std::uint16_t port = 8080) {
    return {Kind::ServiceResolved, full_name, std::move(addresses), port};
}

// A typed empty list, since a bare {} cannot stand as an argument of EXPECT_EQ.
std::vector<BrowseEvent> none() {
    return {};
}

// Has to stay below the names and addresses it uses: constants of one file are initialized from
// top to bottom.
const Message announcement =
    response({ptr(service_type, instance), srv(8080), address(v4), address(v6)});

TEST(ServiceTracker, ResolvesAnAnnouncementOnceHowOftenItIsRepeated) {
    ServiceTracker tracker(service_type);
    // One message holds all that is needed, so both events come from one call, found before
    // resolved.
    EXPECT_EQ(tracker.absorb(announcement), (std::vector{found(), resolved({v4, v6})}));
    EXPECT_EQ(tracker.absorb(announcement), none());
    // The same records in another order and section are no news either.
    EXPECT_EQ(tracker.absorb(response({ptr(service_type, instance)},
                                      {address(v6, false), address(v4, false), srv(8080)})),
              none());
}

TEST(ServiceTracker, ReportsAgainWhenTheAddressesOrThePortChange) {
    ServiceTracker tracker(service_type);
    tracker.absorb(announcement);
    // A cache-flush A record replaces the host's IPv4 addresses, and keeps its IPv6 one.
    EXPECT_EQ(tracker.absorb(response({address(v4_other)})), std::vector{resolved({v6, v4_other})});
    // An address without the cache-flush bit is one more.
    EXPECT_EQ(tracker.absorb(response({address(v4, false)})),
              std::vector{resolved({v6, v4_other, v4})});
    // TTL 0 withdraws just the address it names, and the other two keep their order.
    EXPECT_EQ(tracker.absorb(response({address(v4, false, 0)})),
              std::vector{resolved({v6, v4_other})});
    // An SRV record alone is enough for a new event; the addresses are kept from before.
    EXPECT_EQ(tracker.absorb(response({srv(9090)})), std::vector{resolved({v6, v4_other}, 9090)});
}

TEST(ServiceTracker, WaitsForHostAndAddressesAndAsksForThem) {
    ServiceTracker tracker(service_type);
    EXPECT_EQ(tracker.questions(), (std::vector<Question>{{service_type, record_type::ptr}}));

    EXPECT_EQ(tracker.absorb(response({ptr(service_type, instance)})), std::vector{found()});
    // Until an SRV record names the host, there is nothing to ask addresses for.
    EXPECT_EQ(tracker.questions(), (std::vector<Question>{{service_type, record_type::ptr},
                                                          {instance, record_type::srv},
                                                          {instance, record_type::txt}}));

    EXPECT_EQ(tracker.absorb(response({srv(8080)})), none());
    // The TXT question is dropped as well, though no TXT record has come: knowing the host ends
    // both.
    EXPECT_EQ(tracker.questions(), (std::vector<Question>{{service_type, record_type::ptr},
                                                          {host, record_type::a},
                                                          {host, record_type::aaaa}}));

    // One address of either family resolves the instance, and the question for the other family
    // goes too.
    EXPECT_EQ(tracker.absorb(response({address(v6)})), std::vector{resolved({v6})});
    EXPECT_EQ(tracker.questions(), (std::vector<Question>{{service_type, record_type::ptr}}));
}

TEST(ServiceTracker, AGoodbyeRemovesAndAReturnIsReportedAfresh) {
    ServiceTracker tracker(service_type);
    tracker.absorb(announcement);
    // Two records say goodbye, but only one removal is reported.
    EXPECT_EQ(tracker.absorb(response({ptr(service_type, instance, 0), srv(8080, 0)})),
              std::vector{removed()});
    // The instance is already forgotten, so a repeated goodbye has nothing to remove.
    EXPECT_EQ(tracker.absorb(response({ptr(service_type, instance, 0)})), none());
    // While the instance was known, this same message would have caused no event.
    EXPECT_EQ(tracker.absorb(announcement), (std::vector{found(), resolved({v4, v6})}));
}

TEST(ServiceTracker, IgnoresOtherTypesQueriesAndOtherClasses) {
    ServiceTracker tracker(service_type);
    Name other_type = name_from_text("_other._tcp.local.");
    // The SRV record does belong to the browsed type, but without a PTR record of that type the
    // instance is not reported.
    EXPECT_EQ(tracker.absorb(response({ptr(other_type, name_from_text("X._other._tcp.local.")),
                                       srv(8080), address(v4)})),
              none());
    Message query = announcement;
    query.flags = 0;
    EXPECT_EQ(tracker.absorb(query), none());
    Message chaos = announcement;
    for (ResourceRecord& r : chaos.answers) r.rclass = 3;
    EXPECT_EQ(tracker.absorb(chaos), none());
}

TEST(ServiceTracker, MatchesNamesWithoutCase) {
    ServiceTracker tracker(name_from_text("_TANDREL-runtime._tcp.LOCAL."));
    auto events = tracker.absorb(announcement);
    ASSERT_EQ(events.size(), 2u);
    // The name is reported as the record spells it, not in the capitals the tracker was given.
    EXPECT_EQ(events[1].full_name, full_name);
}

TEST(ServiceTracker, KeepsABoundedNumberOfInstances) {
    ServiceTracker tracker(service_type);
    Message flood = response({});
    for (std::size_t i = 0; i < ServiceTracker::max_entries + 10; ++i) {
        flood.answers.push_back(ptr(service_type, name_from_text("I" + std::to_string(i) +
                                                                 "._tandrel-runtime._tcp.local.")));
    }
    // With PTR records alone, an instance that is kept gives one ServiceFound and nothing else, so
    // the number of events is the number kept. The last ten are dropped silently.
    EXPECT_EQ(tracker.absorb(flood).size(), ServiceTracker::max_entries);
}

}  // namespace
}  // namespace zq_mdns
