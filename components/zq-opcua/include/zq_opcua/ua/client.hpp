#pragma once
// The client of the OPC UA stack: its application identity and certificate store, endpoint
// discovery and the building of sessions for the endpoint that matches the requested security.
//
//   auto client = UaClient::create(config);                  // or a list of problem texts
//   auto session = client->connect_to_matching_endpoint(url, policy_uri, mode, login);
//   SessionTask task(*session, deadline);                    // establishes and keeps it alive
//
// Signed and encrypted channels talk only to a server whose certificate the store trusts, is
// valid now and holds a key of the size the policy allows; an untrusted one is kept among the
// rejected certificates, where the user can move it into the trusted ones.

#include "zq_opcua/ua/certificate_store.hpp"
#include "zq_opcua/ua/session.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zq_opcua::ua {

struct ClientConfig {
    std::string application_name;
    std::string application_uri;
    std::filesystem::path certificate_store;
    SessionSettings session;
    // Bound of endpoint discovery (the session task bounds establishing the session).
    std::chrono::milliseconds step_timeout{10'000};
};

class UaClient {
  public:
    static std::expected<UaClient, std::vector<std::string>> create(ClientConfig config);

    // Asks the server at `url` for its endpoints, picks the one with this policy and mode, and
    // builds a session for it that is not established yet. The session talks to `url` itself,
    // whatever host name the server advertises. A password is only ever sent to a server whose
    // certificate the store trusts, whatever the channel's security.
    std::expected<std::shared_ptr<Session>, UaError> connect_to_matching_endpoint(
        const std::string& url, std::string_view policy_uri, MessageSecurityMode mode,
        Login login) const;

  private:
    UaClient(ClientConfig config, CertificateStore store)
        : config_(std::move(config)), store_(std::move(store)) {}

    ClientConfig config_;
    CertificateStore store_;
};

// The endpoints the server at `url` offers.
std::expected<std::vector<EndpointDescription>, UaError> get_endpoints(const std::string& url,
                                                                       Deadline deadline);

}  // namespace zq_opcua::ua
