#pragma once
// The cryptography of the secure channel, over OpenSSL: RSA keys and certificates, HMAC and the
// P_SHA key derivation, AES-CBC without padding (OPC UA pads chunks itself), random bytes.

#include "zq_opcua/ua/builtin_types.hpp"
#include "zq_opcua/ua/security_policy.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace zq_opcua::ua {

using Bytes = std::span<const std::uint8_t>;

// An RSA key: a private one (ours), or the public key of a certificate.
class RsaKey {
  public:
    static std::expected<RsaKey, std::string> from_private_pem(std::string_view pem);

    std::size_t size_bytes() const;
    std::size_t size_bits() const { return size_bytes() * 8; }

    std::expected<ByteString, std::string> sign(RsaSignature algorithm, Bytes data) const;
    bool verify(RsaSignature algorithm, Bytes data, Bytes signature) const;
    // Whole blocks of the key size, each holding at most size_bytes() minus the padding's
    // overhead of plain bytes.
    std::expected<ByteString, std::string> encrypt(RsaPadding padding, Bytes plain) const;
    std::expected<ByteString, std::string> decrypt(RsaPadding padding, Bytes cipher) const;

  private:
    friend class Certificate;
    explicit RsaKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
    std::shared_ptr<evp_pkey_st> key_;
};

// A DER certificate (the first of a chain) with its public key.
class Certificate {
  public:
    // Failure texts complete "the certificate ..." ("cannot be read", "holds no RSA key").
    static std::expected<Certificate, std::string> parse(Bytes der_chain);

    const ByteString& der() const { return der_; }
    const RsaKey& public_key() const { return key_; }
    // The SHA-1 of the DER form, which OPC UA sends to name a certificate.
    ByteString thumbprint() const;
    // Why the certificate is not valid at `now`, or nothing when it is.
    std::expected<void, std::string> check_validity(
        std::chrono::system_clock::time_point now) const;

  private:
    Certificate(ByteString der, RsaKey key, std::int64_t not_before, std::int64_t not_after)
        : der_(std::move(der)),
          key_(std::move(key)),
          not_before_(not_before),
          not_after_(not_after) {}

    ByteString der_;
    RsaKey key_;
    std::int64_t not_before_;  // seconds since 1970
    std::int64_t not_after_;
};

ByteString random_bytes(std::size_t count);
ByteString sha1(Bytes data);
ByteString hmac(HashAlgorithm hash, Bytes key, Bytes data);
// P_SHA1 / P_SHA256 of TLS 1.0 and 1.2, as OPC UA derives the symmetric keys.
ByteString p_hash(HashAlgorithm hash, Bytes secret, Bytes seed, std::size_t length);
// AES-CBC of whole 16-byte blocks with a key of 16 or 32 bytes; empty when that fails.
ByteString aes_cbc(bool encrypt, Bytes key, Bytes iv, Bytes data);

}  // namespace zq_opcua::ua
