/*
 * Prepares a password for a user name token: one function looks up which encryption a policy
 * prescribes, the other applies it with the public key in the server's certificate.
 */
#include "zq_opcua/ua/password_encryption.hpp"

#include "zq_opcua/ua/binary_writer.hpp"
#include "zq_opcua/ua/crypto.hpp"

#include <algorithm>

namespace zq_opcua::ua {

// Empty for an unknown policy and for one without security, since the lookup finds neither; the
// caller has to handle that case.
std::optional<PasswordEncryption> password_encryption_for(std::string_view security_policy_uri) {
    const auto* policy = find_security_policy(security_policy_uri);
    if (!policy) return std::nullopt;
    return PasswordEncryption{policy->asymmetric_encryption_uri, policy->asymmetric_encryption};
}

std::expected<ByteString, std::string> encrypt_password(
    std::string_view password, std::span<const std::uint8_t> server_nonce,
    std::span<const std::uint8_t> server_certificate, RsaPadding padding) {
    auto certificate = Certificate::parse(server_certificate);
    if (!certificate) return std::unexpected("the server certificate " + certificate.error());

    BinaryWriter plain;
    // The length prefix counts password and nonce together, not itself: an 8-byte password and a
    // 32-byte nonce give 40. The nonce ties the ciphertext to the current session.
    plain.u32(static_cast<std::uint32_t>(password.size() + server_nonce.size()));
    plain.raw({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()});
    plain.raw(server_nonce);
    auto secret = plain.take();
    auto encrypted = certificate->public_key().encrypt(padding, secret);
    std::fill(secret.begin(), secret.end(), 0);
    if (!encrypted) return std::unexpected(encrypted.error() + " (password)");
    return encrypted;
}

}  // namespace zq_opcua::ua
