#pragma once
// Whether a certificate is fit for a channel: readable, holding an RSA key, valid at the moment,
// and, for a signed or encrypted channel, with a key size the security policy allows. Both ends'
// certificates are checked alike; trust in the server's is the certificate store's business.

#include "zq_opcua/ua/channel_security.hpp"

#include <chrono>
#include <expected>

namespace zq_opcua::ua {

// `policy` is nullptr where no channel security is asked of the key (a password alone). Failure
// texts begin with `name` ("the server certificate expired on ...").
std::expected<Certificate, UaError> check_certificate(std::string_view name, Bytes der,
                                                      const SecurityPolicy* policy,
                                                      std::chrono::system_clock::time_point now);

}  // namespace zq_opcua::ua
