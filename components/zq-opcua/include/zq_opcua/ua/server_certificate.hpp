#pragma once
// Whether a server certificate is fit to talk to: readable, holding an RSA key, valid at the
// moment, and, for a signed or encrypted channel, with a key size the security policy allows.
// Trust is the certificate store's business.

#include <chrono>
#include <expected>

#include "zq_opcua/ua/channel_security.hpp"

namespace zq_opcua::ua {

// `policy` is nullptr where no channel security is asked of the key (a password alone).
std::expected<Certificate, UaError> check_server_certificate(
    Bytes der, const SecurityPolicy* policy, std::chrono::system_clock::time_point now);

}  // namespace zq_opcua::ua
