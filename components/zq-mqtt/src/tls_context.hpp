#pragma once
// OpenSSL client context for one broker connection, built from PEM texts held in memory.

#include "zq_mqtt/client_pub.hpp"

#include <openssl/ssl.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace zq_mqtt::client_pub::detail {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// The context verifies the broker's certificate chain and that the certificate names `host`
// (a DNS name or an IP address).
std::expected<SslCtxPtr, std::string> make_tls_context(const MqttTlsTransport& transport,
                                                       std::string_view host);

}  // namespace zq_mqtt::client_pub::detail
