#pragma once
// A DNS-SD browser over multicast DNS of our own: no daemon, one instance per caller.
//
//   auto browser = zq_mdns::ServiceBrowser::create();           // opens and joins the sockets
//   if (!browser) ... browser.error()
//   if (auto started = (*browser)->browse("_x._tcp.local."); !started) ... started.error()
//   while (auto event = (*browser)->next_event(deadline)) { ... }
//   (*browser)->stop_browse();                                  // the destructor does it too
//
// While browsing, a thread of the browser asks for the type's instances at once and again after
// 1, 2, 4, ... seconds, asks for what an instance still lacks as soon as it is heard of, and turns
// every response into events (see ServiceTracker for when an instance counts as resolved).

#include "zq_mdns/browse_event.hpp"

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zq_mdns {

class ServiceBrowser {
  public:
    static std::expected<std::unique_ptr<ServiceBrowser>, std::string> create();

    ServiceBrowser(const ServiceBrowser&) = delete;
    ServiceBrowser& operator=(const ServiceBrowser&) = delete;
    ~ServiceBrowser();

    // Starts browsing one fully qualified service type ("_x._tcp.local."); once per browser.
    std::expected<void, std::string> browse(std::string_view service_type);

    // The next event, or nothing once the deadline passed or browsing stopped and every event
    // was taken.
    std::optional<BrowseEvent> next_event(std::chrono::steady_clock::time_point deadline);

    // Stops the browsing thread; it reports SearchStopped last. Harmless when not browsing.
    void stop_browse();

  private:
    struct State;
    explicit ServiceBrowser(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace zq_mdns
