/*
 * Turns the optional PEM texts of a TLS configuration into the client's transport, or into an
 * error text when the combination cannot work. The PEM content itself is not parsed here.
 */
#include "blank.hpp"
#include "zq_mqtt/client_pub.hpp"

namespace zq_mqtt::client_pub {
namespace {

bool is_blank(const std::optional<std::string>& text) {
    return !text || detail::is_blank(*text);
}

}  // namespace

std::expected<MqttTlsTransport, std::string> build_transport(const types::MqttTlsConfig& tls) {
    if (!tls.client_cert) {
        if (tls.client_key) {
            return std::unexpected(std::string("mTLS requires both a client cert and a key"));
        }
        // A blank CA text counts as none given, so the transport carries no CA at all.
        if (is_blank(tls.ca_cert)) return MqttTlsTransport{};
        return MqttTlsTransport{.ca_cert = tls.ca_cert};
    }
    if (!tls.client_key) {
        return std::unexpected(std::string("mTLS requires both a client cert and a key"));
    }
    if (is_blank(tls.client_cert) || is_blank(tls.client_key)) {
        return std::unexpected(std::string("TLS client cert and key must both be non-empty"));
    }
    // A blank CA is accepted without a client certificate, but not together with one.
    if (is_blank(tls.ca_cert)) {
        return std::unexpected(
            std::string("TLS with a client certificate (mTLS) also requires a CA certificate"));
    }
    return MqttTlsTransport{
        .ca_cert = tls.ca_cert, .client_cert = tls.client_cert, .client_key = tls.client_key};
}

}  // namespace zq_mqtt::client_pub
