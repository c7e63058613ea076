/*
 * Tests which login policy of an endpoint choose_token_policy takes, and that make_identity_token
 * stops when it has no certificate to encrypt a password for. The endpoints are built with
 * security mode None, so the channel gives a password no protection and the token policy must
 * provide it. Expected refusals are compared as complete texts.
 */
#include "zq_opcua/ua/identity.hpp"

#include "zq_opcua/ua/framing.hpp"

#include <gtest/gtest.h>

namespace zq_opcua::ua {
namespace {

const std::string basic256sha256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";

// Sets no server certificate, which the last test relies on.
EndpointDescription endpoint_with(std::vector<UserTokenPolicy> policies) {
    EndpointDescription endpoint;
    endpoint.security_policy_uri = std::string(security_policy_none_uri);
    endpoint.security_mode = MessageSecurityMode::None;
    endpoint.user_identity_tokens = std::move(policies);
    return endpoint;
}

struct PolicyCase {
    std::vector<UserTokenPolicy> offered;
    bool user_name;
    // Which of the two it holds is decided by the refused field.
    std::string chosen;  // policy id, or the refusal text
    bool refused;
};

TEST(TokenPolicy, PasswordsTravelOnlyEncrypted) {
    const UserTokenPolicy anonymous{"anon", UserTokenType::Anonymous, ""};
    // An empty policy URI means that the endpoint's own policy applies, here None. That is why the
    // refusal names #None although the token policy itself names nothing.
    const UserTokenPolicy clear{"username_unsecure", UserTokenType::UserName, ""};
    const UserTokenPolicy clear_none{"user_none", UserTokenType::UserName,
                                     std::string(security_policy_none_uri)};
    const UserTokenPolicy encrypted{"username_basic256Sha256", UserTokenType::UserName,
                                    basic256sha256};
    // A policy the client does not know counts as no encryption, so the password is held back.
    const UserTokenPolicy unknown{"user_odd", UserTokenType::UserName, "urn:odd"};
    const std::string refusal =
        "the server's user-name login 'username_unsecure' would carry the password without "
        "encryption "
        "(security policy http://opcfoundation.org/UA/SecurityPolicy#None); refusing to send it";
    // The order of the offers matters in two ways: an encrypted login is found behind a clear one,
    // and when none is encrypted the refusal names the first user-name login, 'username_unsecure'
    // and not 'user_none'.
    const PolicyCase cases[] = {
        {{anonymous, clear, encrypted}, false, "anon", false},
        {{anonymous, clear, encrypted}, true, "username_basic256Sha256", false},
        {{anonymous, clear}, true, refusal, true},
        {{clear, clear_none}, true, refusal, true},
        {{unknown},
         true,
         "the server's user-name login 'user_odd' would carry the password without encryption "
         "(security policy urn:odd); refusing to send it",
         true},
        {{encrypted}, false, "the endpoint offers no anonymous login", true},
        {{anonymous}, true, "the endpoint offers no user-name login", true},
    };
    for (const auto& c : cases) {
        // Left as it is, the login asks for anonymous access, and a user-name policy is then no
        // substitute even if it is encrypted.
        Login login;
        if (c.user_name) login = {"operator", "secret"};
        auto policy = choose_token_policy(endpoint_with(c.offered), login);
        if (c.refused) {
            ASSERT_FALSE(policy) << c.chosen;
            EXPECT_EQ(policy.error(), c.chosen);
        } else {
            ASSERT_TRUE(policy) << policy.error();
            EXPECT_EQ(policy->policy_id, c.chosen);
        }
    }
}

TEST(TokenPolicy, AnEncryptedLoginNeedsTheServerCertificate) {
    auto endpoint =
        endpoint_with({{"username_basic256Sha256", UserTokenType::UserName, basic256sha256}});
    // The policy would be accepted, so the failure comes from the next step: encrypting the
    // password needs the server's public key, and the endpoint carries no certificate.
    auto token = make_identity_token(endpoint, {"operator", "secret"}, {});
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error(), "the server certificate cannot be read");
}

}  // namespace
}  // namespace zq_opcua::ua
