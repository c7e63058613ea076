#pragma once
// Encryption of a user-name token's password with the server's public key, as the security
// policy of the server's user-token policy demands: length, password and server nonce, encrypted
// block by block with RSA.

#include "zq_opcua/ua/builtin_types.hpp"
#include "zq_opcua/ua/security_policy.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zq_opcua::ua {

struct PasswordEncryption {
    std::string_view algorithm_uri;  // sent in the token's encryptionAlgorithm
    RsaPadding padding;
};

// How passwords are encrypted under a security policy; nothing for None and unknown policies.
std::optional<PasswordEncryption> password_encryption_for(std::string_view security_policy_uri);

// The encrypted secret of a UserNameIdentityToken. `server_certificate` is DER (a chain may
// follow the first certificate).
std::expected<ByteString, std::string> encrypt_password(
    std::string_view password, std::span<const std::uint8_t> server_nonce,
    std::span<const std::uint8_t> server_certificate, RsaPadding padding);

}  // namespace zq_opcua::ua
