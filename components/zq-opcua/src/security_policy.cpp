/*
 * Holds the fixed table of supported security policies and the size figures of their algorithms.
 * Callers look a policy up by its URI and then read its algorithms from the entry found.
 */
#include "zq_opcua/ua/security_policy.hpp"

#include <array>

namespace zq_opcua::ua {
namespace {

constexpr std::string_view rsa_sha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr std::string_view rsa_sha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr std::string_view rsa_pss_sha256 = "http://opcfoundation.org/UA/security/rsa-pss-sha2-256";
constexpr std::string_view rsa_15 = "http://www.w3.org/2001/04/xmlenc#rsa-1_5";
constexpr std::string_view rsa_oaep = "http://www.w3.org/2001/04/xmlenc#rsa-oaep";
constexpr std::string_view rsa_oaep_sha256 =
    "http://opcfoundation.org/UA/security/rsa-oaep-sha2-256";

using enum HashAlgorithm;
using enum RsaPadding;
using enum RsaSignature;

// The first field is the part of the URI after the namespace and serves as the lookup key, so its
// spelling must match exactly.
constexpr std::array<SecurityPolicy, 5> policies{{
    {"Basic128Rsa15", Pkcs1Sha1, rsa_sha1, Pkcs1, rsa_15, Sha1, 16, 16, 16, 1024, 2048},
    {"Basic256", Pkcs1Sha1, rsa_sha1, OaepSha1, rsa_oaep, Sha1, 24, 32, 32, 1024, 2048},
    {"Basic256Sha256", Pkcs1Sha256, rsa_sha256, OaepSha1, rsa_oaep, Sha256, 32, 32, 32, 2048, 4096},
    {"Aes128_Sha256_RsaOaep", Pkcs1Sha256, rsa_sha256, OaepSha1, rsa_oaep, Sha256, 32, 16, 32, 2048,
     4096},
    {"Aes256_Sha256_RsaPss", PssSha256, rsa_pss_sha256, OaepSha256, rsa_oaep_sha256, Sha256, 32, 32,
     32, 2048, 4096},
}};

}  // namespace

// Compares with case and returns a pointer into the constant table, which stays valid for the
// whole run. A foreign namespace, an unknown name and "None" all give null.
const SecurityPolicy* find_security_policy(std::string_view uri) {
    if (!uri.starts_with(security_policy_namespace)) return nullptr;
    auto name = uri.substr(security_policy_namespace.size());
    for (const auto& policy : policies) {
        if (policy.name == name) return &policy;
    }
    return nullptr;
}

// Bytes of an RSA block lost to padding. OAEP takes twice the hash size plus 2: 42 for SHA-1 and
// 66 for SHA-256. A 2048-bit key has 256-byte blocks, so with OaepSha1 each holds up to 214 bytes
// of plain text.
std::size_t rsa_padding_overhead(RsaPadding padding) {
    switch (padding) {
        case Pkcs1:
            return 11;
        case OaepSha1:
            return 42;
        case OaepSha256:
            return 66;
    }
    return 0;
}

std::size_t hmac_size(HashAlgorithm hash) {
    return hash == Sha1 ? 20 : 32;
}

}  // namespace zq_opcua::ua
