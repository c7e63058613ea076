#pragma once
// A new RSA key and a self-signed application certificate for it.

#include "zq_opcua/ua/certificate_store.hpp"

#include <expected>
#include <string>
#include <vector>

namespace zq_opcua::ua {

struct KeyAndCertificate {
    std::string private_key_pem;
    std::vector<std::uint8_t> certificate_der;
};

std::expected<KeyAndCertificate, std::string> make_self_signed_certificate(
    const ApplicationIdentity& identity);

}  // namespace zq_opcua::ua
