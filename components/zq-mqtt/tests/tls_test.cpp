/*
 * Tests the client's TLS connections against mosquitto brokers whose certificates are made on the
 * spot. TestPki creates an authority, issues certificates from it and writes the matching listener
 * lines for a broker. The fixture issues three: one for the broker's address, one for another host
 * and one for the client. Each test then connects with some choice of PEM texts and checks the
 * outcome as a string, which is "connected" or the client's error.
 */
#include "mosquitto_broker.hpp"
#include "zq_mqtt/client_pub.hpp"

#include <gtest/gtest.h>
#include <test_support/loopback.hpp>

#include <fstream>
#include <sstream>

namespace {

using test_support::run_command;
using test_support::TempDir;
using zq_mqtt::client_pub::MqttPubClient;
using zq_mqtt::types::MqttClientConfig;
using zq_mqtt::types::MqttTlsConfig;
using zq_mqtt_test::MosquittoBroker;

std::string read_file(const std::filesystem::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// A throw-away certificate authority with certificates it signed, made with the openssl tool.
class TestPki {
  public:
    // With -nodes the key is written unencrypted, so nothing that loads it later asks for a
    // passphrase.
    explicit TestPki(const std::string& name) : name_(name) {
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-days", "2", "-subj", "/CN=" + name + " CA", "-keyout", path("ca.key"),
                 "-out", path("ca.pem")});
    }

    // A key and a certificate signed by this authority, named by `subject_alt_name`.
    void issue(const std::string& stem, const std::string& subject_alt_name) {
        // Signing with "x509 -req" does not by itself take extensions over from the request, so
        // the alternative name is passed in a file of its own.
        std::ofstream(path(stem + ".ext")) << "subjectAltName=" << subject_alt_name << "\n";
        openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-subj", "/CN=" + stem, "-keyout", path(stem + ".key"), "-out",
                 path(stem + ".csr")});
        openssl({"x509", "-req", "-in", path(stem + ".csr"), "-CA", path("ca.pem"), "-CAkey",
                 path("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", path(stem + ".ext"),
                 "-out", path(stem + ".pem")});
    }

    std::string path(const std::string& file) const { return (dir_.path() / file).string(); }
    std::string pem(const std::string& file) const { return read_file(path(file)); }

    // Listener lines for a broker presenting the certificate `stem`.
    std::string listener(const std::string& stem, bool require_client_certificate) const {
        // With require_certificate set to true, the broker turns away clients without a
        // certificate that leads to the authority in cafile.
        return "cafile " + path("ca.pem") + "\ncertfile " + path(stem + ".pem") + "\nkeyfile " +
               path(stem + ".key") + "\nrequire_certificate " +
               (require_client_certificate ? "true" : "false");
    }

  private:
    void openssl(std::vector<std::string> args) {
        args.insert(args.begin(), "openssl");
        run_command(args);
        // Success is judged by the output file, so every call must end with the name given to
        // -out. That name has already been through path(); joining an absolute name to the folder
        // again leaves it unchanged.
        if (!std::filesystem::exists(path(args.back()))) {
            throw std::runtime_error(name_ + ": openssl did not write " + args.back());
        }
    }

    std::string name_;
    TempDir dir_;
};

// The fixed client id causes no clash, as each test connects to a broker of its own and one client
// at a time.
MqttClientConfig tls_config(std::uint16_t port, MqttTlsConfig tls) {
    MqttClientConfig config;
    config.port = port;
    config.client_id = "tls-test";
    config.use_tls = true;
    config.tls = std::move(tls);
    return config;
}

class MqttPubClientTls : public testing::Test {
  protected:
    void SetUp() override {
        pki_.issue("broker", "IP:127.0.0.1");
        pki_.issue("elsewhere", "DNS:elsewhere.example");
        pki_.issue("client", "DNS:client.example");
    }

    // A client that did connect is destroyed on return, so the broker is free for the next
    // attempt.
    std::string connect_error(std::uint16_t port, MqttTlsConfig tls) {
        auto client = MqttPubClient::connect(tls_config(port, std::move(tls)));
        return client ? std::string("connected") : client.error();
    }

    TestPki pki_{"trusted"};
};

TEST_F(MqttPubClientTls, ConnectsToABrokerCertifiedByTheGivenCa) {
    MosquittoBroker broker({.listener_config = pki_.listener("broker", false)});
    EXPECT_EQ(connect_error(broker.port(), {.ca_cert = pki_.pem("ca.pem")}), "connected");
}

TEST_F(MqttPubClientTls, RefusesABrokerTheCaDoesNotVouchFor) {
    MosquittoBroker broker({.listener_config = pki_.listener("broker", false)});
    // An authority with a different key: the broker's certificate is in order, but its chain does
    // not lead to this CA.
    TestPki stranger("stranger");
    EXPECT_TRUE(connect_error(broker.port(), {.ca_cert = stranger.pem("ca.pem")})
                    .starts_with("Connection error: "));
    // The system's roots do not know the test authority either.
    EXPECT_TRUE(connect_error(broker.port(), {}).starts_with("Connection error: "));
}

TEST_F(MqttPubClientTls, RefusesACertificateForAnotherHost) {
    // This certificate is signed by the CA the client is given, which leaves the wrong host name
    // as the reason for the refusal.
    MosquittoBroker broker({.listener_config = pki_.listener("elsewhere", false)});
    EXPECT_TRUE(connect_error(broker.port(), {.ca_cert = pki_.pem("ca.pem")})
                    .starts_with("Connection error: "));
}

TEST_F(MqttPubClientTls, PresentsTheClientCertificateWhereTheBrokerRequiresOne) {
    MosquittoBroker broker({.listener_config = pki_.listener("broker", true)});
    EXPECT_EQ(connect_error(broker.port(), {.ca_cert = pki_.pem("ca.pem"),
                                            .client_cert = pki_.pem("client.pem"),
                                            .client_key = pki_.pem("client.key")}),
              "connected");
    // The same broker and CA without the client's certificate: the connection above therefore
    // succeeded because of it.
    EXPECT_TRUE(connect_error(broker.port(), {.ca_cert = pki_.pem("ca.pem")})
                    .starts_with("Connection error: "));
}

TEST_F(MqttPubClientTls, UnusablePemDataIsReportedBeforeConnecting) {
    // Nothing is expected to listen here, so a message about the PEM data instead of a refused
    // connection shows that the data was checked first.
    const std::uint16_t unused = test_support::free_port();
    EXPECT_EQ(connect_error(unused, {.ca_cert = "not a certificate"}),
              "the CA certificate holds no PEM certificate");
    EXPECT_EQ(connect_error(unused, {.ca_cert = pki_.pem("ca.pem"),
                                     .client_cert = "junk",
                                     .client_key = pki_.pem("client.key")}),
              "the client certificate holds no PEM certificate");
    // Both texts are valid PEM, but the key belongs to the broker's certificate, so only comparing
    // the pair reveals the mistake.
    EXPECT_TRUE(connect_error(unused, {.ca_cert = pki_.pem("ca.pem"),
                                       .client_cert = pki_.pem("client.pem"),
                                       .client_key = pki_.pem("broker.key")})
                    .starts_with("the client key does not match the client certificate"));
    // A key without a certificate fails the pairing check of build_transport, so it does not
    // matter that "KEY" is no PEM text.
    EXPECT_EQ(connect_error(unused, {.client_key = "KEY"}),
              "mTLS requires both a client cert and a key");
}

}  // namespace
