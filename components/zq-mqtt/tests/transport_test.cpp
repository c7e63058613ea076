/*
 * Checks which combinations of CA, client certificate and key build_transport accepts, and what it
 * passes on. A table of settings drives one parameterised test, which expects either success or an
 * exact error text; a separate test looks at the fields of accepted results.
 */
#include "zq_mqtt/client_pub.hpp"

#include <gtest/gtest.h>

namespace {

using zq_mqtt::client_pub::build_transport;
using zq_mqtt::types::MqttTlsConfig;

struct TransportCase {
    const char* name;
    MqttTlsConfig tls;
    const char* error;  // nullptr: the settings are accepted
};

// A blank CA counts as absent, so " " beside a full pair gives the same error as no CA. For the
// pair, a missing half and a blank half have different messages.
const TransportCase cases[] = {
    {"nothing_given", {}, nullptr},
    {"blank_ca_only", {.ca_cert = " \n\t"}, nullptr},
    {"ca_only", {.ca_cert = "CA"}, nullptr},
    {"key_without_cert",
     {.ca_cert = "CA", .client_key = "KEY"},
     "mTLS requires both a client cert and a key"},
    {"cert_without_key",
     {.ca_cert = "CA", .client_cert = "CERT"},
     "mTLS requires both a client cert and a key"},
    {"blank_cert",
     {.ca_cert = "CA", .client_cert = "  ", .client_key = "KEY"},
     "TLS client cert and key must both be non-empty"},
    {"blank_key",
     {.ca_cert = "CA", .client_cert = "CERT", .client_key = "\n"},
     "TLS client cert and key must both be non-empty"},
    {"mutual_without_ca",
     {.client_cert = "CERT", .client_key = "KEY"},
     "TLS with a client certificate (mTLS) also requires a CA certificate"},
    {"mutual_with_blank_ca",
     {.ca_cert = " ", .client_cert = "CERT", .client_key = "KEY"},
     "TLS with a client certificate (mTLS) also requires a CA certificate"},
    {"mutual", {.ca_cert = "CA", .client_cert = "CERT", .client_key = "KEY"}, nullptr},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TransportCase.
void PrintTo(const TransportCase& c, std::ostream* out) {
    *out << c.name;
}

class BuildTransport : public testing::TestWithParam<TransportCase> {};

TEST_P(BuildTransport, AcceptsOrRejectsWithItsMessage) {
    const TransportCase& c = GetParam();
    auto transport = build_transport(c.tls);
    if (c.error != nullptr) {
        // ASSERT leaves the test here on unexpected success, so error() is read only from a failed
        // result.
        ASSERT_FALSE(transport);
        EXPECT_EQ(transport.error(), c.error);
    } else {
        ASSERT_TRUE(transport) << transport.error();
    }
}

// Row names become test name suffixes, so they must be unique and use only ASCII letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BuildTransport, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuildTransport, BlankCaMeansTheSystemRootsAndAGivenOneIsTrusted) {
    EXPECT_EQ(build_transport({.ca_cert = "  "})->ca_cert, std::nullopt);
    EXPECT_EQ(build_transport({})->ca_cert, std::nullopt);
    auto mutual = build_transport({.ca_cert = "CA", .client_cert = "CERT", .client_key = "KEY"});
    EXPECT_EQ(mutual->ca_cert, "CA");
    EXPECT_EQ(mutual->client_cert, "CERT");
    EXPECT_EQ(mutual->client_key, "KEY");
}

}  // namespace
