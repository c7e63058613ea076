/*
 * Wraps OpenSSL for RSA keys, certificates, hashes, key derivation and AES in CBC mode.
 * from_private_pem and Certificate::parse both end in an RsaKey around a shared EVP_PKEY, and its
 * sign, verify, encrypt and decrypt build a fresh context for each call. Most failures come back
 * as text, but verify answers false, aes_cbc gives an empty result and random_bytes ends the
 * process.
 */
#include "zq_opcua/ua/crypto.hpp"

#include "openssl_handles.hpp"

#include <fmt/format.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace zq_opcua::ua {
namespace {

using openssl::KeyContextPtr;
using openssl::X509Ptr;

// Sha1 is the one value that selects SHA-1; a further enumerator would get SHA-256 without any
// compile error.
const EVP_MD* digest_of(HashAlgorithm hash) {
    return hash == HashAlgorithm::Sha1 ? EVP_sha1() : EVP_sha256();
}

// Picks only the digest. set_signature_padding picks the padding for the same value, so a new
// algorithm has to be handled in both.
const EVP_MD* digest_of(RsaSignature algorithm) {
    return algorithm == RsaSignature::Pkcs1Sha1 ? EVP_sha1() : EVP_sha256();
}

// The context must already be initialised for encryption or decryption, because OpenSSL accepts
// RSA padding settings only after that.
bool set_padding(EVP_PKEY_CTX* context, RsaPadding padding) {
    if (padding == RsaPadding::Pkcs1)
        return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) > 0;
    const EVP_MD* digest = padding == RsaPadding::OaepSha256 ? EVP_sha256() : EVP_sha1();
    // OAEP uses one digest for its label hash and one for its mask. Both are set to the same
    // digest here, and the peer must use the same pair or its blocks will not decrypt.
    return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) > 0 &&
           EVP_PKEY_CTX_set_rsa_oaep_md(context, digest) > 0 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(context, digest) > 0;
}

// Shared by sign and verify so that both sides agree on padding and salt length. The context comes
// from the digest-sign or digest-verify initialisation.
bool set_signature_padding(EVP_PKEY_CTX* context, RsaSignature algorithm) {
    if (algorithm != RsaSignature::PssSha256)
        return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) > 0;
    // The salt is as long as the digest.
    return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) > 0 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(context, RSA_PSS_SALTLEN_DIGEST) > 0;
}

std::int64_t seconds_since_1970(const ASN1_TIME* time) {
    std::tm parts{};
    if (ASN1_TIME_to_tm(time, &parts) != 1) return 0;
    // timegm reads the parts as UTC; mktime would shift the result by the local time zone.
    return static_cast<std::int64_t>(timegm(&parts));
}

std::string utc_text(std::int64_t seconds) {
    auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    // A date with a four-digit year takes 23 characters and the closing zero, which fits in 32.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

}  // namespace

std::expected<RsaKey, std::string> RsaKey::from_private_pem(std::string_view pem) {
    openssl::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key) return std::unexpected("the private key cannot be read");
    // No smart pointer owns the key yet, so this early return has to free it by hand.
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        return std::unexpected("the private key is no RSA key");
    }
    return RsaKey(std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free));
}

// For RSA this is the modulus length, such as 256 for a 2048-bit key. It is also the length of a
// signature and of one encrypted block, and the other methods rely on that.
std::size_t RsaKey::size_bytes() const {
    return static_cast<std::size_t>(EVP_PKEY_get_size(key_.get()));
}

// Takes the whole message, not its digest; EVP_DigestSign hashes and signs in one call.
std::expected<ByteString, std::string> RsaKey::sign(RsaSignature algorithm, Bytes data) const {
    openssl::Deleter<EVP_MD_CTX_free> free_context;
    std::unique_ptr<EVP_MD_CTX, decltype(free_context)> context(EVP_MD_CTX_new());
    EVP_PKEY_CTX* key_context = nullptr;
    // Goes into EVP_DigestSign as the room available and comes back as the bytes written, to which
    // the signature is then cut.
    std::size_t length = size_bytes();
    ByteString signature(length);
    // The order matters: the initialisation supplies key_context, which the padding step needs.
    // key_context belongs to the digest context and must not be freed separately.
    if (!context ||
        EVP_DigestSignInit(context.get(), &key_context, digest_of(algorithm), nullptr,
                           key_.get()) != 1 ||
        !set_signature_padding(key_context, algorithm) ||
        EVP_DigestSign(context.get(), signature.data(), &length, data.data(), data.size()) != 1) {
        return std::unexpected("RSA signing failed");
    }
    signature.resize(length);
    return signature;
}

// False covers both a signature that does not match and a failure in OpenSSL. The comparison with
// 1 is needed because error codes can be negative and would otherwise count as true.
bool RsaKey::verify(RsaSignature algorithm, Bytes data, Bytes signature) const {
    openssl::Deleter<EVP_MD_CTX_free> free_context;
    std::unique_ptr<EVP_MD_CTX, decltype(free_context)> context(EVP_MD_CTX_new());
    EVP_PKEY_CTX* key_context = nullptr;
    return context &&
           EVP_DigestVerifyInit(context.get(), &key_context, digest_of(algorithm), nullptr,
                                key_.get()) == 1 &&
           set_signature_padding(key_context, algorithm) &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), data.data(),
                            data.size()) == 1;
}

// Splits the plain text into blocks that leave room for the padding. With a 256-byte key and an
// overhead of 11, a block holds 245 bytes, so 300 bytes are split into 245 and 55 and give 512
// bytes of cipher text. Empty input gives empty output.
std::expected<ByteString, std::string> RsaKey::encrypt(RsaPadding padding, Bytes plain) const {
    KeyContextPtr context(EVP_PKEY_CTX_new(key_.get(), nullptr));
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
        !set_padding(context.get(), padding))
        return std::unexpected("RSA encryption is not available");
    auto key_size = size_bytes();
    // The key must be longer than the overhead, since the subtraction is unsigned and the loop
    // advances by the result.
    auto block = key_size - rsa_padding_overhead(padding);
    ByteString cipher;
    for (std::size_t offset = 0; offset < plain.size(); offset += block) {
        auto length = std::min(block, plain.size() - offset);
        std::size_t out_length = key_size;
        auto start = cipher.size();
        cipher.resize(start + key_size);
        // Each output block must fill key_size exactly, because decrypt finds the blocks by
        // stepping through the cipher text at that distance.
        if (EVP_PKEY_encrypt(context.get(), cipher.data() + start, &out_length,
                             plain.data() + offset, length) <= 0 ||
            out_length != key_size) {
            return std::unexpected("RSA encryption failed");
        }
    }
    return cipher;
}

// Reverses encrypt block by block and needs the private half of the key. The size check keeps the
// loop from reading past the end in the last block.
std::expected<ByteString, std::string> RsaKey::decrypt(RsaPadding padding, Bytes cipher) const {
    auto key_size = size_bytes();
    if (cipher.size() % key_size != 0)
        return std::unexpected("the encrypted part is not a whole number of RSA blocks");
    KeyContextPtr context(EVP_PKEY_CTX_new(key_.get(), nullptr));
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
        !set_padding(context.get(), padding))
        return std::unexpected("RSA decryption is not available");
    ByteString plain;
    for (std::size_t offset = 0; offset < cipher.size(); offset += key_size) {
        std::size_t out_length = key_size;
        auto start = plain.size();
        // Makes room for a full block first, then cuts back to the length recovered, so that the
        // next block's text follows without a gap.
        plain.resize(start + key_size);
        if (EVP_PKEY_decrypt(context.get(), plain.data() + start, &out_length,
                             cipher.data() + offset, key_size) <= 0) {
            return std::unexpected("RSA decryption failed");
        }
        plain.resize(start + out_length);
    }
    return plain;
}

// Reads the first certificate of a chain and ignores what follows it. The error texts have no
// subject, so the caller has to put one in front.
std::expected<Certificate, std::string> Certificate::parse(Bytes der_chain) {
    const unsigned char* cursor = der_chain.data();
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der_chain.size())));
    if (!certificate) return std::unexpected("cannot be read");
    // d2i_X509 has moved the cursor to the end of the first certificate, so these bytes, and the
    // thumbprint taken from them, leave out the rest of the chain.
    ByteString der(der_chain.data(), cursor);
    EVP_PKEY* key = X509_get_pubkey(certificate.get());
    if (!key) return std::unexpected("holds no public key");
    // X509_get_pubkey hands over a reference of its own, which is released here. The two get0
    // times below are only borrowed from the certificate and are therefore converted before it is
    // freed.
    std::shared_ptr<EVP_PKEY> owned(key, EVP_PKEY_free);
    if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return std::unexpected("holds no RSA key");
    return Certificate(std::move(der), RsaKey(std::move(owned)),
                       seconds_since_1970(X509_get0_notBefore(certificate.get())),
                       seconds_since_1970(X509_get0_notAfter(certificate.get())));
}

ByteString Certificate::thumbprint() const {
    return sha1(der_);
}

// Both limits are inclusive and the clock is cut to whole seconds: with an end of 1000, a time of
// 1000.9 still passes and 1001 fails.
std::expected<void, std::string> Certificate::check_validity(
    std::chrono::system_clock::time_point now) const {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (seconds < not_before_)
        return std::unexpected(fmt::format("is not valid before {}", utc_text(not_before_)));
    if (seconds > not_after_)
        return std::unexpected(fmt::format("expired on {}", utc_text(not_after_)));
    return {};
}

ByteString random_bytes(std::size_t count) {
    ByteString bytes(count);
    // Stops the process, as the caller has no way to learn that the bytes are not random.
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) std::abort();
    return bytes;
}

ByteString sha1(Bytes data) {
    // Sized for the longest digest OpenSSL knows, then cut to the 20 bytes of SHA-1.
    ByteString digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr);
    digest.resize(length);
    return digest;
}

ByteString hmac(HashAlgorithm hash, Bytes key, Bytes data) {
    ByteString out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    HMAC(digest_of(hash), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
         out.data(), &length);
    out.resize(length);
    return out;
}

// The P_hash expansion known from TLS: A(i) is the HMAC of A(i-1), and each output block is the
// HMAC of A(i) followed by the seed. With SHA-256 and a length of 80, three blocks give 96 bytes,
// of which the first 80 are kept.
ByteString p_hash(HashAlgorithm hash, Bytes secret, Bytes seed, std::size_t length) {
    ByteString out;
    ByteString a(seed.begin(), seed.end());  // A(0)
    while (out.size() < length) {
        // Advances before use, so the first block is built from A(1) and not from the bare seed.
        a = hmac(hash, secret, a);
        ByteString input = a;
        input.insert(input.end(), seed.begin(), seed.end());
        auto block = hmac(hash, secret, input);
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(length);
    return out;
}

// Adds and removes no padding, so the data must be a whole number of 16-byte blocks; otherwise the
// final step fails. The iv must hold 16 bytes. The result is empty on failure, and also for empty
// data.
ByteString aes_cbc(bool encrypt, Bytes key, Bytes iv, Bytes data) {
    openssl::Deleter<EVP_CIPHER_CTX_free> free_context;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(free_context)> context(EVP_CIPHER_CTX_new());
    // Every length other than 16 selects AES-256, so such a key must hold 32 bytes.
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    ByteString out(data.size() + symmetric_block_size);
    int length = 0;
    int final_length = 0;
    if (!context ||
        EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_CipherUpdate(context.get(), out.data(), &length, data.data(),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out.data() + length, &final_length) != 1) {
        return {};
    }
    out.resize(static_cast<std::size_t>(length + final_length));
    return out;
}

}  // namespace zq_opcua::ua
