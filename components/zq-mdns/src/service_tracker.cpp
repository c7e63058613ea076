/*
 * Collects PTR, SRV and address records in separate maps and joins them by lower-case name when it
 * reports. absorb() files every record of a response first and then calls report_resolved, which
 * follows each instance to its SRV data and on to the addresses of the target host. questions()
 * walks the same chain and asks for the first link that is missing. instances_ and instance_order_
 * must hold the same keys, since both walks look up each ordered key with at().
 */
#include "zq_mdns/service_tracker.hpp"

#include <algorithm>
#include <set>

namespace zq_mdns {
namespace {

// Takes a copy, so the stored addresses keep the order in which they were announced.
std::vector<IpAddress> sorted(std::vector<IpAddress> addresses) {
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

}  // namespace

ServiceTracker::ServiceTracker(Name service_type) : service_type_(std::move(service_type)) {}

std::vector<BrowseEvent> ServiceTracker::absorb(const Message& response) {
    std::vector<BrowseEvent> events;
    // Queries from other hosts reach the same port and say nothing about what exists.
    if (!response.is_response()) return events;
    std::vector<std::string>
        flushed;  // host and family whose older addresses this message replaced
    for (const auto* section : {&response.answers, &response.additionals}) {
        for (const ResourceRecord& record : *section) {
            if (record.rclass != class_in) continue;
            if (const auto* ptr = std::get_if<PtrData>(&record.data)) {
                if (same_name(record.name, service_type_)) absorb_ptr(record, *ptr, events);
            } else if (const auto* srv = std::get_if<SrvData>(&record.data)) {
                // Kept even when no PTR has named the instance yet, since records may come in any
                // order; report_resolved pairs them later.
                std::string key = name_key(record.name);
                if (record.ttl == 0) {
                    services_.erase(key);
                } else if (services_.size() < max_entries || services_.contains(key)) {
                    // A known key is updated even when the map is full; the limit holds back new
                    // keys only.
                    services_[key] = *srv;
                }
            } else if (const auto* a = std::get_if<AData>(&record.data)) {
                absorb_address(record, IpAddress::v4(a->address), flushed);
            } else if (const auto* aaaa = std::get_if<AaaaData>(&record.data)) {
                absorb_address(record, IpAddress::v6(aaaa->address), flushed);
            }
        }
    }
    // Judged once the whole message is in, so an SRV ahead of its addresses is not reported
    // half done.
    report_resolved(events);
    return events;
}

void ServiceTracker::absorb_ptr(const ResourceRecord& record, const PtrData& ptr,
                                std::vector<BrowseEvent>& events) {
    std::string key = name_key(ptr.target);
    auto known = instances_.find(key);
    if (record.ttl == 0) {
        // A goodbye for an instance that was not listed causes no event.
        if (known == instances_.end()) return;
        // The event takes the name before the erase below destroys the instance that holds it.
        events.push_back({BrowseEvent::Kind::ServiceRemoved, known->second.full_name, {}, 0});
        instances_.erase(known);
        // A key left behind here would make at() throw in report_resolved and questions.
        std::erase(instance_order_, key);
        return;
    }
    // A repeated announcement is no news, and a full map takes no further instances.
    if (known != instances_.end() || instances_.size() >= max_entries) return;
    Instance instance{ptr.target, to_text(ptr.target), false, {}, 0};
    events.push_back({BrowseEvent::Kind::ServiceFound, instance.full_name, {}, 0});
    instances_.emplace(key, std::move(instance));
    instance_order_.push_back(key);
}

void ServiceTracker::absorb_address(const ResourceRecord& record, const IpAddress& address,
                                    std::vector<std::string>& flushed) {
    std::string key = name_key(record.name);
    auto known = hosts_.find(key);
    if (record.ttl == 0) {
        // Removes this one address. The host entry stays, perhaps empty, and an empty one is
        // treated elsewhere as having no addresses.
        if (known != hosts_.end()) std::erase(known->second.addresses, address);
        return;
    }
    if (known == hosts_.end()) {
        if (hosts_.size() >= max_entries) return;
        known = hosts_.emplace(key, Host{record.name, {}}).first;
    }
    std::vector<IpAddress>& addresses = known->second.addresses;
    if (record.cache_flush) {
        // The first such record of a host and family in a message replaces what was known.
        std::string family = key + (address.is_v6 ? "/6" : "/4");
        // Suppose a host had one old IPv4 address and a message brings two new ones, both with the
        // flush bit. The first clears the old one and notes the family; the second finds the note
        // and is added beside the first. IPv6 addresses are untouched.
        if (std::find(flushed.begin(), flushed.end(), family) == flushed.end()) {
            flushed.push_back(family);
            std::erase_if(addresses,
                          [&](const IpAddress& old) { return old.is_v6 == address.is_v6; });
        }
    }
    // Repeated answers do not add an address twice, and the same limit bounds the list of each
    // host.
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end() &&
        addresses.size() < max_entries) {
        addresses.push_back(address);
    }
}

void ServiceTracker::report_resolved(std::vector<BrowseEvent>& events) {
    for (const std::string& key : instance_order_) {
        Instance& instance = instances_.at(key);
        auto service = services_.find(key);
        if (service == services_.end()) continue;
        auto host = hosts_.find(name_key(service->second.target));
        if (host == hosts_.end() || host->second.addresses.empty()) continue;
        const std::vector<IpAddress>& addresses = host->second.addresses;
        std::uint16_t port = service->second.port;
        // Compared as sets: the same two addresses in swapped order are no change, while a new
        // port or a third address is reported again.
        if (instance.resolved && instance.reported_port == port &&
            sorted(instance.reported_addresses) == sorted(addresses)) {
            continue;
        }
        instance.resolved = true;
        // Remembers what was reported, as the next message is compared with this and not with the
        // host's earlier state.
        instance.reported_addresses = addresses;
        instance.reported_port = port;
        events.push_back({BrowseEvent::Kind::ServiceResolved, instance.full_name, addresses, port});
    }
}

std::vector<Question> ServiceTracker::questions() const {
    // The PTR question stays in the list even when everything is known, so resends keep finding
    // new instances.
    std::vector<Question> out{{service_type_, record_type::ptr}};
    std::set<std::string> asked_hosts;
    for (const std::string& key : instance_order_) {
        const Instance& instance = instances_.at(key);
        auto service = services_.find(key);
        // Without the SRV record the host is unknown, so its addresses cannot be asked for yet.
        if (service == services_.end()) {
            out.push_back({instance.name, record_type::srv});
            out.push_back({instance.name, record_type::txt});
            continue;
        }
        std::string host_key = name_key(service->second.target);
        auto host = hosts_.find(host_key);
        bool has_addresses = host != hosts_.end() && !host->second.addresses.empty();
        // Two instances on one host need its addresses only once. A single address of either
        // family is enough to stop asking.
        if (!has_addresses && asked_hosts.insert(host_key).second) {
            out.push_back({service->second.target, record_type::a});
            out.push_back({service->second.target, record_type::aaaa});
        }
    }
    return out;
}

}  // namespace zq_mdns
