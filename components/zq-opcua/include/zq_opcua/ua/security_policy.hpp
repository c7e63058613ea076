#pragma once
// The security policies this client speaks, each one row of algorithms and sizes as the OPC UA
// security policies define them. Everything that signs, encrypts or derives keys reads its
// parameters from here.

#include <cstddef>
#include <optional>
#include <string_view>

namespace zq_opcua::ua {

inline constexpr std::string_view security_policy_namespace =
    "http://opcfoundation.org/UA/SecurityPolicy#";

enum class HashAlgorithm { Sha1, Sha256 };
enum class RsaPadding { Pkcs1, OaepSha1, OaepSha256 };
enum class RsaSignature { Pkcs1Sha1, Pkcs1Sha256, PssSha256 };

struct SecurityPolicy {
    std::string_view name;  // after the namespace in the URI
    RsaSignature asymmetric_signature;
    std::string_view asymmetric_signature_uri;
    RsaPadding asymmetric_encryption;
    std::string_view asymmetric_encryption_uri;
    HashAlgorithm symmetric_hash;       // of HMAC signatures and the key derivation
    std::size_t signing_key_length;     // bytes of the derived HMAC key
    std::size_t encrypting_key_length;  // bytes of the derived AES key (CBC mode)
    std::size_t nonce_length;
    std::size_t min_key_bits;  // bounds of the RSA keys of both certificates
    std::size_t max_key_bits;
};

inline constexpr std::size_t symmetric_block_size = 16;

// The policy of a URI; nothing for None and for policies this client does not know.
const SecurityPolicy* find_security_policy(std::string_view uri);

// Bytes of padding each RSA encryption block spends.
std::size_t rsa_padding_overhead(RsaPadding padding);
// Bytes of an HMAC signature.
std::size_t hmac_size(HashAlgorithm hash);

}  // namespace zq_opcua::ua
