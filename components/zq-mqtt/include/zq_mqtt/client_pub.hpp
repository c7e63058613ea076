#pragma once
// MQTT 3.1.1 publishing client over libmosquitto. `MqttPubClient` owns the network connection and
// is polled for events by one thread; `MqttRequestHandle`s queue publishes for it from any thread.

#include "zq_mqtt/types.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct mosquitto_message;

namespace zq_mqtt::client_pub {

namespace detail {
class RequestQueue;
class MosquittoLink;
}  // namespace detail

inline constexpr std::chrono::seconds connack_wait{5};
inline constexpr std::size_t request_queue_capacity = 10;
inline constexpr std::uint32_t error_limit = 10;
inline constexpr std::chrono::seconds error_time_limit{30};

// TLS settings that passed `build_transport`.
struct MqttTlsTransport {
    std::optional<std::string> ca_cert{};      // absent: the system's trusted roots
    std::optional<std::string> client_cert{};  // present exactly when client_key is
    std::optional<std::string> client_key{};
};

std::expected<MqttTlsTransport, std::string> build_transport(const types::MqttTlsConfig& tls);

types::MqttMessage publish_to_message(const mosquitto_message& publish);

// Name of an MQTT 3.1.1 CONNACK return code ("NotAuthorized" for 5).
std::string connack_code_name(int code);

// Cloneable sender of publish requests to a client's event loop.
class MqttRequestHandle {
  public:
    explicit MqttRequestHandle(std::shared_ptr<detail::RequestQueue> queue);

    // Queues the publish, waiting while the queue is full. Fails when the topic cannot be
    // published to or the event loop no longer exists.
    std::expected<void, std::string> publish(std::string topic, types::MqttQos qos, bool retain,
                                             std::string payload) const;

  private:
    std::shared_ptr<detail::RequestQueue> queue_;
};

struct NothingToReport {};
struct ConnectionLost {};
using MqttClientEvent = std::variant<NothingToReport, types::MqttMessage, ConnectionLost>;

class MqttPubClient {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Connects and waits for the broker's acknowledgement (at most `connack_wait`). The clock
    // times runs of connection errors.
    static std::expected<MqttPubClient, std::string> connect(
        const types::MqttClientConfig& config, Clock clock = std::chrono::steady_clock::now);

    MqttPubClient(MqttPubClient&&) noexcept;
    MqttPubClient& operator=(MqttPubClient&&) noexcept;
    ~MqttPubClient();  // closes the network connection; queued publishes fail from then on

    MqttRequestHandle request_handle() const { return client_; }

    // Subscribes now and again after every reconnect.
    std::expected<void, std::string> subscribe(std::string filter, types::MqttQos qos);

    // One poll of the event loop. Connection errors are counted here: the connection is
    // declared lost after `error_limit` of them in a row or after `error_time_limit` of errors.
    MqttClientEvent next_event();

  private:
    MqttPubClient(std::unique_ptr<detail::MosquittoLink> link, MqttRequestHandle client,
                  Clock clock);

    void on_connack();
    MqttClientEvent on_connection_error(const std::string& text);

    std::unique_ptr<detail::MosquittoLink> event_loop_;
    MqttRequestHandle client_;
    std::vector<std::pair<std::string, types::MqttQos>> subscriptions_;
    std::uint32_t consecutive_errors_ = 0;
    std::optional<std::chrono::steady_clock::time_point> first_error_at_;
    Clock clock_;
};

}  // namespace zq_mqtt::client_pub
