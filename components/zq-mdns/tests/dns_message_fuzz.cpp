// Any datagram: the parser answers a message or an error, and whatever it answers can be
// absorbed by the tracker without harm.

#include <zq_mdns/dns_message.hpp>
#include <zq_mdns/service_tracker.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto message = zq_mdns::parse_message(std::span(data, size));
    if (!message) return 0;
    zq_mdns::ServiceTracker tracker(zq_mdns::name_from_text("_tandrel-runtime._tcp.local."));
    tracker.absorb(*message);
    tracker.absorb(*message);
    auto query = zq_mdns::encode_query(tracker.questions());
    (void)query;
    return 0;
}
