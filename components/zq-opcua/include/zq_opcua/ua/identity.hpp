#pragma once
// The identity token a session activates with. A password never travels in the clear: it is
// sent only where the server's user-token policy names a security policy that encrypts it.

#include "zq_opcua/ua/services.hpp"
#include "zq_opcua/ua/session.hpp"

#include <expected>
#include <span>
#include <string>

namespace zq_opcua::ua {

// The endpoint's user-token policy for this login, or why the login cannot be used there.
std::expected<UserTokenPolicy, std::string> choose_token_policy(const EndpointDescription& endpoint,
                                                                const Login& login);

// The token for ActivateSession; `server_nonce` is the one CreateSession answered.
std::expected<IdentityToken, std::string> make_identity_token(
    const EndpointDescription& endpoint, const Login& login,
    std::span<const std::uint8_t> server_nonce);

}  // namespace zq_opcua::ua
