#pragma once
// A python3-zeroconf responder in a child process, driven command by command (see
// tests/mdns_responder.py). Each command returns once the responder has carried it out.

#include <test_support/child_process.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace zq_mdns::test_peers {

class MdnsResponder {
  public:
    // ip_version: "all", "v4" or "v6" (which multicast transports it answers on).
    explicit MdnsResponder(std::string_view ip_version = "all");
    ~MdnsResponder();
    MdnsResponder(const MdnsResponder&) = delete;
    MdnsResponder& operator=(const MdnsResponder&) = delete;

    // Each throws std::runtime_error when the responder fails or does not answer.
    void register_instance(std::string_view instance, std::string_view service_type, unsigned port,
                           const std::vector<std::string>& addresses);
    void update_instance(std::string_view instance, std::string_view service_type, unsigned port,
                         const std::vector<std::string>& addresses);
    void unregister_instance(std::string_view instance, std::string_view service_type);

  private:
    void command(const std::vector<std::string>& words);
    std::string read_line();

    test_support::ChildProcess responder_;
};

}  // namespace zq_mdns::test_peers
