#pragma once
// What the responses heard so far say about the instances of one service type. Pure bookkeeping,
// no sockets: a browser feeds it every response and sends the questions it still has.
//
// An instance is announced by a PTR record of the service type, placed by its SRV record (host
// and port) and reached at the A and AAAA addresses of that host. It is reported resolved when
// all three are first known, and again only when its address set or port changes, so responders
// that answer every re-sent query do not list it again. A record with TTL 0 (a goodbye) removes
// what it names; a removed instance that comes back is reported afresh.

#include "zq_mdns/browse_event.hpp"
#include "zq_mdns/dns_message.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zq_mdns {

class ServiceTracker {
  public:
    explicit ServiceTracker(Name service_type);

    // Takes in one response and answers the events it caused, in order.
    std::vector<BrowseEvent> absorb(const Message& response);

    // The questions that would complete what is known: the service type's PTR, SRV and TXT of
    // instances without a host, A and AAAA of hosts without addresses.
    std::vector<Question> questions() const;

    // Bounds what a flood of made-up records can make us keep.
    static constexpr std::size_t max_entries = 512;

  private:
    struct Instance {
        Name name;
        std::string full_name;
        bool resolved = false;
        std::vector<IpAddress> reported_addresses;
        std::uint16_t reported_port = 0;
    };
    struct Host {
        Name name;
        std::vector<IpAddress> addresses;  // in the order first announced
    };

    void absorb_ptr(const ResourceRecord& record, const PtrData& ptr,
                    std::vector<BrowseEvent>& events);
    void absorb_address(const ResourceRecord& record, const IpAddress& address,
                        std::vector<std::string>& flushed);
    void report_resolved(std::vector<BrowseEvent>& events);

    Name service_type_;
    std::map<std::string, Instance> instances_;  // by name_key of the instance name
    std::vector<std::string> instance_order_;    // keys in the order found
    std::map<std::string, SrvData> services_;    // SRV by name_key of the instance name
    std::map<std::string, Host> hosts_;          // by name_key of the host name
};

}  // namespace zq_mdns
