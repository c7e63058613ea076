/*
 * Carries the settings a caller passes in and the messages handed back, as plain values that
 * nothing here checks.
 */
#pragma once
// Configuration and message records of the MQTT client layer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq_mqtt::types {

// The values are the protocol's own QoS numbers, so the client casts straight to and from int.
enum class MqttQos : std::uint8_t { AtMostOnce = 0, AtLeastOnce = 1, ExactlyOnce = 2 };

// PEM texts; absent fields are not used.
struct MqttTlsConfig {
    std::optional<std::string> ca_cert{};
    std::optional<std::string> client_cert{};
    std::optional<std::string> client_key{};
};

struct MqttLastWill {
    std::string topic;
    std::string message;
    MqttQos qos = MqttQos::AtMostOnce;
    bool retain = false;
};

struct MqttClientConfig {
    std::string host = "127.0.0.1";
    std::string client_id;
    // Takes effect only together with `password`; with either one absent, no credentials are sent.
    std::optional<std::string> username;
    std::optional<std::string> password;
    MqttTlsConfig tls;
    // While false, `tls` is ignored, whatever it holds.
    bool use_tls = false;
    std::optional<MqttLastWill> last_will;
    std::uint32_t keep_alive_secs = 30;
    std::uint16_t port = 1883;
};

struct MqttMessage {
    std::string topic;
    std::vector<std::uint8_t> payload;
    MqttQos qos = MqttQos::AtMostOnce;
    bool retain = false;
};

}  // namespace zq_mqtt::types
