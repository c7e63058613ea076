/*
 * Makes a throwaway RSA key and a certificate signed with it, and returns both as plain data: DER
 * for the certificate, PEM for the private key. The second function parses that data back into
 * channel credentials, taking the key from one side and only the certificate from the other.
 */
#include "test_certificates.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace zq_opcua::testing {

TestCertificate make_test_certificate(int key_bits, std::chrono::seconds from,
                                      std::chrono::seconds until) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_RSA_gen(static_cast<unsigned>(key_bits)), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    if (!key || !certificate) throw std::runtime_error("cannot make a test certificate");
    auto* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("test"), -1, -1, 0);
    // The field counts from zero, so 2 means an X.509 v3 certificate.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Both offsets are seconds from now and may be negative; an `until` in the past gives an
    // expired certificate.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), static_cast<long>(from.count()));
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(until.count()));
    X509_set_issuer_name(certificate.get(), name);
    X509_set_pubkey(certificate.get(), key.get());
    // Signing comes last because the signature covers all the fields set above.
    X509_sign(certificate.get(), key.get(), EVP_sha256());

    TestCertificate made;
    made.der.resize(static_cast<std::size_t>(i2d_X509(certificate.get(), nullptr)));
    // i2d_X509 moves the pointer it is given past the written bytes, so it gets a copy.
    auto* out = made.der.data();
    i2d_X509(certificate.get(), &out);
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(pem.get(), &data);
    // The data still belongs to the BIO and must be copied before that is freed.
    made.private_key_pem.assign(data, static_cast<std::size_t>(length));
    return made;
}

ua::ChannelCredentials test_credentials(const ua::SecurityPolicy* policy,
                                        ua::MessageSecurityMode mode, const TestCertificate& own,
                                        const TestCertificate& peer) {
    return {policy, mode, own.der, *ua::RsaKey::from_private_pem(own.private_key_pem),
            *ua::Certificate::parse(peer.der)};
}

}  // namespace zq_opcua::testing
