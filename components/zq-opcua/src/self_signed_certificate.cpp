/*
 * Creates an RSA key and an X.509 certificate signed with that same key, and returns them as PEM
 * text and DER bytes. make_self_signed_certificate owns the OpenSSL objects and hands fill the raw
 * pointers; fill sets the fields and extensions and signs as its last step. A failure at any point
 * ends in an error text, and the handles release what was made.
 */
#include "self_signed_certificate.hpp"

#include "openssl_handles.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <unistd.h>

namespace zq_opcua::ua {
namespace {

using openssl::BioPtr;
using openssl::ExtensionPtr;
using openssl::KeyPtr;
using openssl::X509Ptr;

// Ten years of 365 days, 315360000 seconds, which fits a 32-bit long as well.
constexpr long validity_seconds = 10L * 365 * 24 * 60 * 60;

std::string host_name() {
    std::array<char, 256> name{};
    // The call may fill at most 255 bytes, so the last byte of the zeroed array always ends the
    // text, even when the name is cut.
    if (::gethostname(name.data(), name.size() - 1) != 0) return "localhost";
    return name.data();
}

// Issuer and subject in the context are the same certificate because it signs itself. X509_add_ext
// stores a copy, so the handle still frees the extension made here.
bool add_extension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

bool fill(X509* certificate, EVP_PKEY* key, const ApplicationIdentity& identity) {
    std::array<unsigned char, 16> serial{};
    if (RAND_bytes(serial.data(), serial.size()) != 1) return false;
    // Clearing the top bit also keeps the encoded number within 16 bytes: a first byte of 0x8A
    // becomes 0x0A.
    serial[0] &= 0x7F;  // a positive number
    openssl::BignumPtr number(BN_bin2bn(serial.data(), serial.size(), nullptr));
    auto* name = X509_get_subject_name(certificate);
    auto name_text = reinterpret_cast<const unsigned char*>(identity.application_name.c_str());
    // The chain stops at the first step that fails. Version 2 stands for X.509 v3, which
    // extensions require. The subject name is filled before it is copied as issuer, and the
    // signature comes last because it covers the other fields. The alternative name carries the
    // application URI, which OPC UA peers compare with the one the client states. X509_sign
    // returns a length, hence the test for above zero.
    return number && X509_set_version(certificate, 2) == 1 &&
           BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)) &&
           X509_gmtime_adj(X509_getm_notBefore(certificate), 0) &&
           X509_gmtime_adj(X509_getm_notAfter(certificate), validity_seconds) &&
           X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, name_text, -1, -1, 0) == 1 &&
           X509_set_issuer_name(certificate, name) == 1 && X509_set_pubkey(certificate, key) == 1 &&
           add_extension(certificate, NID_basic_constraints, "critical,CA:FALSE") &&
           add_extension(certificate, NID_key_usage,
                         "critical,digitalSignature,nonRepudiation,keyEncipherment,"
                         "dataEncipherment,keyCertSign") &&
           add_extension(certificate, NID_ext_key_usage, "serverAuth,clientAuth") &&
           add_extension(certificate, NID_subject_alt_name,
                         "URI:" + identity.application_uri + ",DNS:" + host_name()) &&
           X509_sign(certificate, key, EVP_sha256()) > 0;
}

}  // namespace

std::expected<KeyAndCertificate, std::string> make_self_signed_certificate(
    const ApplicationIdentity& identity) {
    KeyPtr key(EVP_RSA_gen(2048));
    X509Ptr certificate(X509_new());
    if (!key || !certificate || !fill(certificate.get(), key.get(), identity)) {
        return std::unexpected("cannot create the application certificate");
    }
    KeyAndCertificate made;
    BioPtr pem(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the PEM text is not encrypted.
    if (!pem || PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1) {
        return std::unexpected("cannot write the application key");
    }
    char* data = nullptr;
    // The pointer leads into memory that the BIO owns, so the text is copied before the BIO goes
    // away.
    long length = BIO_get_mem_data(pem.get(), &data);
    made.private_key_pem.assign(data, static_cast<std::size_t>(length));
    // The first call just measures the encoding so the buffer can be sized. The second one writes
    // and moves the pointer it is given past the end, which is why it gets a copy of the buffer's
    // address.
    int der_length = i2d_X509(certificate.get(), nullptr);
    if (der_length <= 0) return std::unexpected("cannot write the application certificate");
    made.certificate_der.resize(static_cast<std::size_t>(der_length));
    auto* out = made.certificate_der.data();
    i2d_X509(certificate.get(), &out);
    return made;
}

}  // namespace zq_opcua::ua
