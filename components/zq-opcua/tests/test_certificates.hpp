#pragma once
// Self-signed RSA certificates of a chosen key size and validity, made with OpenSSL for tests.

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

}  // namespace zq_opcua::testing
