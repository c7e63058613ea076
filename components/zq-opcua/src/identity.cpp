/*
 * Chooses how to log in to an endpoint and builds the matching identity token. A user name in the
 * login leads to an encrypted password, its absence to an anonymous token. A user-name policy is
 * accepted only if password_encryption_for knows a way to encrypt for it, so no password goes out
 * in plain text.
 */
#include "zq_opcua/ua/identity.hpp"

#include "zq_opcua/ua/framing.hpp"
#include "zq_opcua/ua/password_encryption.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zq_opcua::ua {
namespace {

// The security policy that protects a user token: its own, or else the endpoint's.
std::string_view token_security_policy(const EndpointDescription& endpoint,
                                       const UserTokenPolicy& policy) {
    return policy.security_policy_uri.empty() ? endpoint.security_policy_uri
                                              : policy.security_policy_uri;
}

// Takes the first user-name policy, in the server's order, whose password can be encrypted. The
// first one that cannot is remembered just for the error message, which tells a refused login from
// one that is not offered at all.
std::expected<UserTokenPolicy, std::string> choose_user_name_policy(
    const EndpointDescription& endpoint) {
    const UserTokenPolicy* unencrypted = nullptr;
    for (const auto& policy : endpoint.user_identity_tokens) {
        if (policy.token_type != UserTokenType::UserName) continue;
        if (password_encryption_for(token_security_policy(endpoint, policy))) return policy;
        if (!unencrypted) unencrypted = &policy;
    }
    if (!unencrypted) return std::unexpected("the endpoint offers no user-name login");
    return std::unexpected(
        fmt::format("the server's user-name login '{}' would carry the password without encryption "
                    "(security policy {}); refusing to send it",
                    unencrypted->policy_id, token_security_policy(endpoint, *unencrypted)));
}

}  // namespace

std::expected<UserTokenPolicy, std::string> choose_token_policy(const EndpointDescription& endpoint,
                                                                const Login& login) {
    // A given user name never falls back to an anonymous login, even if the endpoint offers one.
    if (login.user_name) return choose_user_name_policy(endpoint);
    const auto& policies = endpoint.user_identity_tokens;
    auto found = std::find_if(policies.begin(), policies.end(), [](const UserTokenPolicy& p) {
        return p.token_type == UserTokenType::Anonymous;
    });
    if (found == policies.end()) return std::unexpected("the endpoint offers no anonymous login");
    return *found;
}

std::expected<IdentityToken, std::string> make_identity_token(
    const EndpointDescription& endpoint, const Login& login,
    std::span<const std::uint8_t> server_nonce) {
    auto policy = choose_token_policy(endpoint, login);
    if (!policy) return std::unexpected(policy.error());
    if (!login.user_name) return AnonymousIdentity{policy->policy_id};

    // Dereferenced below without a check, because choose_user_name_policy returned this policy
    // only after the same lookup had succeeded. Both places must keep using the same lookup.
    auto encryption = password_encryption_for(token_security_policy(endpoint, *policy));
    auto secret = encrypt_password(login.password, server_nonce, endpoint.server_certificate,
                                   encryption->padding);
    if (!secret) return std::unexpected(secret.error());
    return UserNameIdentity{policy->policy_id, *login.user_name, std::move(*secret),
                            std::string(encryption->algorithm_uri)};
}

}  // namespace zq_opcua::ua
