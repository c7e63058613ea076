#include "zq_opcua/ua/client.hpp"

#include <algorithm>

#include "zq_opcua/ua/identity.hpp"

namespace zq_opcua::ua {
namespace {

constexpr std::string_view binary_transport_profile =
    "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary";

std::expected<void, UaError> check_supported(std::string_view policy_uri,
                                             MessageSecurityMode mode) {
    if (policy_uri != security_policy_none_uri) {
        return std::unexpected(
            UaError{status::bad_security_policy_rejected,
                    fmt::format("security policy {} is not supported by this client (only {})",
                                policy_uri, security_policy_none_uri)});
    }
    if (mode != MessageSecurityMode::None) {
        return std::unexpected(UaError{
            status::bad_security_policy_rejected,
            fmt::format("message security mode {} is not supported by this client (only None)",
                        mode_name(mode))});
    }
    return {};
}

}  // namespace

std::expected<UaClient, std::vector<std::string>> UaClient::create(ClientConfig config) {
    if (config.application_uri.empty())
        return std::unexpected(std::vector<std::string>{"application URI is empty"});
    auto store = CertificateStore::open(config.certificate_store,
                                        {config.application_uri, config.application_name});
    if (!store) return std::unexpected(std::vector{store.error()});
    return UaClient(std::move(config), std::move(*store));
}

std::expected<std::vector<EndpointDescription>, UaError> get_endpoints(const std::string& url,
                                                                       Deadline deadline) {
    auto channel = SecureChannel::open(url, 60'000, deadline);
    if (!channel) return std::unexpected(channel.error());
    auto reply = channel->exchange(
        encode_get_endpoints_request(channel->next_header({}, deadline), url), deadline);
    channel->close(deadline);
    if (!reply) return std::unexpected(reply.error());
    auto response = decode_get_endpoints_response(*reply);
    if (!response) return std::unexpected(UaError{response.error(), {}});
    return std::move(response->endpoints);
}

std::expected<std::shared_ptr<Session>, UaError> UaClient::connect_to_matching_endpoint(
    const std::string& url, std::string_view policy_uri, MessageSecurityMode mode,
    Login login) const {
    if (auto supported = check_supported(policy_uri, mode); !supported)
        return std::unexpected(supported.error());
    auto endpoints = get_endpoints(url, Clock::now() + config_.step_timeout);
    if (!endpoints) return std::unexpected(endpoints.error());
    // Matched by security alone: servers often advertise a host name where the user typed an
    // address, so the advertised URL says little about which endpoint is meant.
    auto match =
        std::find_if(endpoints->begin(), endpoints->end(), [&](const EndpointDescription& e) {
            return e.security_policy_uri == policy_uri && e.security_mode == mode &&
                   (e.transport_profile_uri.empty() ||
                    e.transport_profile_uri == binary_transport_profile);
        });
    if (match == endpoints->end()) {
        return std::unexpected(
            UaError{status::bad_security_policy_rejected,
                    fmt::format("the server offers no endpoint with security policy {} and mode {}",
                                policy_uri, mode_name(mode))});
    }
    if (auto policy = choose_token_policy(*match, login); !policy) {
        return std::unexpected(UaError{status::bad_identity_token_invalid, policy.error()});
    }
    if (login.user_name && !store_.trusts(match->server_certificate)) {
        auto kept = store_.reject(match->server_certificate);
        return std::unexpected(UaError{
            status::bad_certificate_untrusted,
            fmt::format("the server certificate is not trusted, so no password is sent to it; "
                        "to trust it, move {} into {}",
                        kept.string(), store_.trusted_folder().string())});
    }
    return std::make_shared<Session>(url, std::move(*match), std::move(login), config_.session);
}

}  // namespace zq_opcua::ua
