#pragma once
// Self-signed RSA certificates of a chosen key size and validity, made with OpenSSL for tests,
// and channel credentials made of them.

#include "zq_opcua/ua/channel_security.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace zq_opcua::testing {

struct TestCertificate {
    std::vector<std::uint8_t> der;
    std::string private_key_pem;
};

// Valid from now + `from` to now + `until`.
TestCertificate make_test_certificate(int key_bits,
                                      std::chrono::seconds from = -std::chrono::hours(1),
                                      std::chrono::seconds until = std::chrono::hours(24));

// The credentials of one side of a channel whose other side holds `peer`.
ua::ChannelCredentials test_credentials(const ua::SecurityPolicy* policy,
                                        ua::MessageSecurityMode mode, const TestCertificate& own,
                                        const TestCertificate& peer);

}  // namespace zq_opcua::testing
