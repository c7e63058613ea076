#include "zq_opcua/ua/password_encryption.hpp"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>

#include "openssl_handles.hpp"
#include "zq_opcua/ua/binary_writer.hpp"

namespace zq_opcua::ua {
namespace {

constexpr std::string_view policy_prefix = "http://opcfoundation.org/UA/SecurityPolicy#";
constexpr std::string_view rsa_oaep = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";

struct PolicyEncryption {
    std::string_view policy;
    PasswordEncryption encryption;
};

constexpr std::array<PolicyEncryption, 5> policy_encryptions{{
    {"Basic128Rsa15", {"http://www.w3.org/2001/04/xmlenc#rsa-1_5", RsaPadding::Pkcs1}},
    {"Basic256", {rsa_oaep, RsaPadding::OaepSha1}},
    {"Basic256Sha256", {rsa_oaep, RsaPadding::OaepSha1}},
    {"Aes128_Sha256_RsaOaep", {rsa_oaep, RsaPadding::OaepSha1}},
    {"Aes256_Sha256_RsaPss",
     {"http://opcfoundation.org/UA/security/rsa-oaep-sha2-256", RsaPadding::OaepSha256}},
}};

using openssl::KeyContextPtr;
using openssl::KeyPtr;
using openssl::X509Ptr;

// Bytes of padding each RSA block spends.
std::size_t padding_overhead(RsaPadding padding) {
    switch (padding) {
        case RsaPadding::Pkcs1:
            return 11;
        case RsaPadding::OaepSha1:
            return 42;
        case RsaPadding::OaepSha256:
            return 66;
    }
    return 0;
}

bool configure(EVP_PKEY_CTX* context, RsaPadding padding) {
    if (EVP_PKEY_encrypt_init(context) <= 0) return false;
    if (padding == RsaPadding::Pkcs1)
        return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) > 0;
    if (EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) <= 0) return false;
    const EVP_MD* digest = padding == RsaPadding::OaepSha256 ? EVP_sha256() : EVP_sha1();
    return EVP_PKEY_CTX_set_rsa_oaep_md(context, digest) > 0 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(context, digest) > 0;
}

}  // namespace

std::optional<PasswordEncryption> password_encryption_for(std::string_view security_policy_uri) {
    if (!security_policy_uri.starts_with(policy_prefix)) return std::nullopt;
    auto name = security_policy_uri.substr(policy_prefix.size());
    for (const auto& entry : policy_encryptions) {
        if (entry.policy == name) return entry.encryption;
    }
    return std::nullopt;
}

std::expected<ByteString, std::string> encrypt_password(
    std::string_view password, std::span<const std::uint8_t> server_nonce,
    std::span<const std::uint8_t> server_certificate, RsaPadding padding) {
    const unsigned char* der = server_certificate.data();
    X509Ptr certificate(d2i_X509(nullptr, &der, static_cast<long>(server_certificate.size())));
    if (!certificate) return std::unexpected("the server certificate cannot be read");
    KeyPtr key(X509_get_pubkey(certificate.get()));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        return std::unexpected("the server certificate holds no RSA key");
    }
    KeyContextPtr context(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!context || !configure(context.get(), padding))
        return std::unexpected("RSA encryption is not available");

    BinaryWriter plain;
    plain.u32(static_cast<std::uint32_t>(password.size() + server_nonce.size()));
    plain.raw({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()});
    plain.raw(server_nonce);
    auto secret = plain.take();

    auto key_size = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
    auto block = key_size - padding_overhead(padding);
    ByteString encrypted;
    for (std::size_t offset = 0; offset < secret.size(); offset += block) {
        auto length = std::min(block, secret.size() - offset);
        std::size_t out_length = key_size;
        auto start = encrypted.size();
        encrypted.resize(start + key_size);
        if (EVP_PKEY_encrypt(context.get(), encrypted.data() + start, &out_length,
                             secret.data() + offset, length) <= 0) {
            return std::unexpected("RSA encryption of the password failed");
        }
        encrypted.resize(start + out_length);
    }
    std::fill(secret.begin(), secret.end(), 0);
    return encrypted;
}

}  // namespace zq_opcua::ua
