/*
 * Prepares sessions with an OPC UA server. It asks the server for its endpoints over an unsecured
 * channel, picks the one with the requested policy and mode, and settles how the user logs in.
 * Where messages are secured or a user name is given, the server certificate must pass its checks
 * and be in the trust store before a Session is built. Secured sessions also receive the client's
 * own certificate and key.
 */
#include "zq_opcua/ua/client.hpp"

#include "zq_opcua/ua/certificate_check.hpp"
#include "zq_opcua/ua/identity.hpp"

#include <algorithm>

namespace zq_opcua::ua {
namespace {

constexpr std::string_view binary_transport_profile =
    "http://opcfoundation.org/UA-Profile/Transport/uatcp-uasc-uabinary";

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
    // Closed before the reply is examined, so a failed exchange does not leave the channel open.
    channel->close(deadline);
    if (!reply) return std::unexpected(reply.error());
    auto response = decode_get_endpoints_response(*reply);
    if (!response) return std::unexpected(UaError{response.error(), {}});
    return std::move(response->endpoints);
}

std::expected<std::shared_ptr<Session>, UaError> UaClient::connect_to_matching_endpoint(
    const std::string& url, std::string_view policy_uri, MessageSecurityMode mode,
    Login login) const {
    const auto* policy = find_security_policy(policy_uri);
    // A null policy alone is ambiguous: it stands for the None URI as well as for an unknown one.
    // Only the second is an error, and later code relies on null meaning unsecured.
    if (!policy && policy_uri != security_policy_none_uri) {
        return std::unexpected(UaError{status::bad_security_policy_rejected,
                                       fmt::format("unknown security policy {}", policy_uri)});
    }
    auto endpoints = get_endpoints(url, Clock::now() + config_.step_timeout);
    if (!endpoints) return std::unexpected(endpoints.error());
    // Matched by security alone: servers often advertise a host name where the user typed an
    // address, so the advertised URL says little about which endpoint is meant.
    auto match =
        std::find_if(endpoints->begin(), endpoints->end(), [&](const EndpointDescription& e) {
            // Policy and mode must both match exactly; no weaker endpoint is substituted. An
            // endpoint that names no transport profile is accepted too.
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
    // This policy shadows the outer one only within the if statement. Testing the login here
    // reports an unusable one before any certificate is looked at.
    if (auto policy = choose_token_policy(*match, login); !policy) {
        return std::unexpected(UaError{status::bad_identity_token_invalid, policy.error()});
    }
    bool secured = policy && mode != MessageSecurityMode::None;
    // Without message security and without a user name there is nothing to protect with the
    // certificate, so it is not checked. A user name on an unsecured endpoint goes on to the trust
    // check, because a password would be sent to this server.
    if (!secured && !login.user_name)
        return std::make_shared<Session>(url, std::move(*match), std::move(login), config_.session);

    auto now = std::chrono::system_clock::now();
    // An unsecured endpoint passes null, which skips the key size limits but keeps the validity
    // check.
    auto certificate = check_certificate("the server certificate", match->server_certificate,
                                         secured ? policy : nullptr, now);
    if (!certificate) return std::unexpected(certificate.error());
    if (!store_.trusts(match->server_certificate)) {
        // Saving the refused certificate gives the user the file that the message asks them to
        // move.
        auto kept = store_.reject(match->server_certificate);
        auto consequence = secured ? "" : ", so no password is sent to it";
        return std::unexpected(
            UaError{status::bad_certificate_untrusted,
                    fmt::format("the server certificate is not trusted{}; to trust it, move {} "
                                "into {}",
                                consequence, kept.string(), store_.trusted_folder().string())});
    }
    std::optional<ChannelCredentials> credentials;
    if (secured) {
        auto own = store_.own_identity();
        if (!own) return std::unexpected(UaError{status::bad_certificate_invalid, own.error()});
        auto name =
            fmt::format("the application certificate {}", store_.certificate_file().string());
        // The client's own certificate has to meet the same policy, so an expired one or an
        // unsuitable key is reported locally with its file name.
        if (auto fit = check_certificate(name, own->certificate, policy, now); !fit)
            return std::unexpected(fit.error());
        credentials = ChannelCredentials{policy, mode, std::move(own->certificate),
                                         std::move(own->key), std::move(*certificate)};
    }
    // With a user name on an unsecured endpoint, credentials is still empty here.
    return std::make_shared<Session>(url, std::move(*match), std::move(login), config_.session,
                                     std::move(credentials));
}

}  // namespace zq_opcua::ua
