/*
 * Builds the OpenSSL context with which the link connects over TLS. `make_tls_context` chooses the
 * trusted roots, adds the client's certificate and key if both are given, and ties verification to
 * the broker's host name or address. Each step returns its own error text, extended with OpenSSL's
 * reason where there is one, and the first failure ends the build.
 */
#include "tls_context.hpp"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

namespace zq_mqtt::client_pub::detail {
namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// OpenSSL keeps errors in a queue per thread. The oldest one is reported and the rest are cleared,
// so that a later failure does not show a reason left over from this one.
std::unexpected<std::string> tls_failure(std::string_view what) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return std::unexpected(std::string(what));
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    return std::unexpected(fmt::format("{}: {}", what, reason));
}

// The BIO reads straight from the string without copying it, so `pem` must outlive the BIO.
BioPtr memory_bio(const std::string& pem) {
    return BioPtr(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

// Every certificate of the PEM text; none at all is an error.
std::expected<std::vector<X509Ptr>, std::string> read_certificates(const std::string& pem,
                                                                   std::string_view what) {
    BioPtr bio = memory_bio(pem);
    std::vector<X509Ptr> certs;
    // Each call continues after the previous certificate, so a bundle is read in file order.
    // Reading also stops at a block that cannot be parsed, and the certificates before it are
    // kept.
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certs.emplace_back(cert);
    }
    ERR_clear_error();  // the read that ends the loop always leaves an error behind
    if (certs.empty()) return std::unexpected(fmt::format("{} holds no PEM certificate", what));
    return certs;
}

std::expected<void, std::string> trust_ca(SSL_CTX* ctx, const std::string& pem) {
    auto certs = read_certificates(pem, "the CA certificate");
    if (!certs) return std::unexpected(certs.error());
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    for (const auto& cert : *certs) {
        // The store takes its own reference, so the certificates in `certs` may be freed on
        // return.
        if (X509_STORE_add_cert(store, cert.get()) != 1) {
            return tls_failure("cannot trust the CA certificate");
        }
    }
    return {};
}

std::expected<void, std::string> present_client_identity(SSL_CTX* ctx, const std::string& cert_pem,
                                                         const std::string& key_pem) {
    auto certs = read_certificates(cert_pem, "the client certificate");
    if (!certs) return std::unexpected(certs.error());
    // The first certificate of the text must be the client's own, followed by the intermediates. A
    // text with three certificates gives one identity and two chain entries.
    if (SSL_CTX_use_certificate(ctx, certs->front().get()) != 1) {
        return tls_failure("cannot use the client certificate");
    }
    for (std::size_t i = 1; i < certs->size(); ++i) {
        // The add1 form takes its own reference; `certs` still owns its copy and frees it.
        if (SSL_CTX_add1_chain_cert(ctx, (*certs)[i].get()) != 1) {
            return tls_failure("cannot use the client certificate chain");
        }
    }
    BioPtr bio = memory_bio(key_pem);
    PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return tls_failure("the client key holds no PEM private key");
    // The key is set after the certificate so that the two can be compared here, and a mismatch
    // shows up now and not during a handshake.
    if (SSL_CTX_use_PrivateKey(ctx, key.get()) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
        return tls_failure("the client key does not match the client certificate");
    }
    return {};
}

bool is_ip_address(const std::string& host) {
    // Sized for an IPv6 address, which also leaves room for an IPv4 one; only the result of the
    // parse matters, not the bytes.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::expected<void, std::string> verify_peer_named(SSL_CTX* ctx, const std::string& host) {
    // Makes the handshake fail when the broker's certificate does not verify. The chain alone
    // would let any certificate from a trusted root pass, so the name has to be set as well.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    // A wildcard must fill its whole label: "*.lan" can match, "mq*.lan" cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int ok = is_ip_address(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                 : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (ok != 1) return tls_failure(fmt::format("cannot verify the broker as {}", host));
    return {};
}

}  // namespace

std::expected<SslCtxPtr, std::string> make_tls_context(const MqttTlsTransport& transport,
                                                       std::string_view host) {
    SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return tls_failure("cannot create a TLS context");
    // Brokers that offer only TLS 1.1 or older are refused in the handshake.
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);

    // A given CA text replaces the system's roots instead of adding to them, so a broker certified
    // by a public authority fails unless that authority is in the text.
    if (transport.ca_cert) {
        if (auto trusted = trust_ca(ctx.get(), *transport.ca_cert); !trusted) {
            return std::unexpected(trusted.error());
        }
    } else if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
        return tls_failure("cannot load the system's trusted certificates");
    }
    if (transport.client_cert && transport.client_key) {
        auto identity =
            present_client_identity(ctx.get(), *transport.client_cert, *transport.client_key);
        if (!identity) return std::unexpected(identity.error());
    }
    // The copy into a string supplies the terminating NUL that the address parsing needs and a
    // string_view does not promise.
    if (auto named = verify_peer_named(ctx.get(), std::string(host)); !named) {
        return std::unexpected(named.error());
    }
    return ctx;
}

}  // namespace zq_mqtt::client_pub::detail
