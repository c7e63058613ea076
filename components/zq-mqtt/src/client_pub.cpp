/*
 * Turns a client configuration into a live broker connection and translates what its event loop
 * reports into events for the polling thread. `connect` builds the link and polls it until the
 * first CONNACK; after that `next_event` does the polling, and a later CONNACK means a reconnect,
 * after which the subscriptions are sent again. Publishes take another path: a handle checks them
 * on the caller's thread and puts them in the queue it shares with the link, which sends them
 * during a poll. Subscriptions and error counters have no lock and belong to the polling thread.
 */
#include "zq_mqtt/client_pub.hpp"

#include "blank.hpp"
#include "mosquitto_link.hpp"
#include "request_queue.hpp"

#include <fmt/format.h>
#include <tandrel_log/log.hpp>

#include <algorithm>
#include <array>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <unistd.h>

namespace zq_mqtt::client_pub {
namespace {

constexpr std::string_view log_target = "zq_mqtt";
// How long one poll waits for network activity; it bounds how late a queued publish leaves and
// how quickly the polling thread notices a request to stop.
constexpr std::chrono::milliseconds poll_wait{50};

// Settles what the link will use, leaving out settings that are only half given. The process id
// keeps the default client ids of processes on one host apart, since a broker drops the older of
// two sessions with the same id.
detail::LinkOptions link_options(const types::MqttClientConfig& config) {
    detail::LinkOptions options{
        .client_id = config.client_id.empty() ? fmt::format("zq-mqtt-client-{}", getpid())
                                              : config.client_id,
        .host = config.host,
        .port = config.port,
        .keep_alive_secs = config.keep_alive_secs,
    };
    if (config.username && config.password) {
        options.credentials.emplace(*config.username, *config.password);
    }
    // A will with a blank topic counts as no will, so it does not make the connection fail.
    if (config.last_will && !detail::is_blank(config.last_will->topic)) {
        options.last_will = config.last_will;
    }
    return options;
}

// The NUL test matters because the topic is later passed on as a C string: "a\0b" would otherwise
// go out as "a". The last check refuses the wildcards + and #, which are only meant for
// subscriptions.
std::expected<void, std::string> check_publish_topic(const std::string& topic) {
    bool valid =
        !topic.empty() && topic.find('\0') == std::string::npos &&
        mosquitto_validate_utf8(topic.data(), static_cast<int>(topic.size())) == MOSQ_ERR_SUCCESS &&
        mosquitto_pub_topic_check(topic.c_str()) == MOSQ_ERR_SUCCESS;
    if (!valid) return std::unexpected(fmt::format("not a valid topic for publishing: {}", topic));
    return {};
}

}  // namespace

// Copies topic and payload, because the library frees the message once its callback returns. An
// empty payload may come as a null pointer with length 0, which yields an empty vector.
types::MqttMessage publish_to_message(const mosquitto_message& publish) {
    const auto* payload = static_cast<const std::uint8_t*>(publish.payload);
    return types::MqttMessage{
        .topic = publish.topic,
        .payload = std::vector<std::uint8_t>(payload, payload + publish.payloadlen),
        .qos = static_cast<types::MqttQos>(publish.qos),
        .retain = publish.retain,
    };
}

std::string connack_code_name(int code) {
    static constexpr std::array<std::string_view, 6> names = {"Success",
                                                              "RefusedProtocolVersion",
                                                              "BadClientId",
                                                              "ServiceUnavailable",
                                                              "BadUserNamePassword",
                                                              "NotAuthorized"};
    // The table is indexed by the code itself, so its order is fixed by the protocol: 5 gives
    // "NotAuthorized", while 6 or -1 gives "Unknown(6)" or "Unknown(-1)".
    if (code >= 0 && code < static_cast<int>(names.size())) return std::string(names[code]);
    return fmt::format("Unknown({})", code);
}

MqttRequestHandle::MqttRequestHandle(std::shared_ptr<detail::RequestQueue> queue)
    : queue_(std::move(queue)) {}

std::expected<void, std::string> MqttRequestHandle::publish(std::string topic, types::MqttQos qos,
                                                            bool retain,
                                                            std::string payload) const {
    if (auto valid = check_publish_topic(topic); !valid) return valid;
    // This limit also keeps the size within an int, to which the link casts it when it sends.
    if (payload.size() > MQTT_MAX_PAYLOAD) {
        return std::unexpected(fmt::format("payload of {} bytes is too large", payload.size()));
    }
    // Success means queued, not delivered; a later send failure is only logged. The wait for room
    // ends when a poll drains the queue, so the polling thread would wait for itself if it
    // published into a full one.
    return queue_->push(detail::PublishRequest{std::move(topic), std::move(payload), qos, retain});
}

std::expected<MqttPubClient, std::string> MqttPubClient::connect(
    const types::MqttClientConfig& config, Clock clock) {
    detail::LinkOptions options = link_options(config);
    if (config.use_tls) {
        auto transport = build_transport(config.tls);
        if (!transport) return std::unexpected(transport.error());
        options.tls = std::move(*transport);
    }
    // Shared by the link, which drains and closes it, and the handles, which may outlive the link
    // and then get an error from the closed queue.
    auto queue = std::make_shared<detail::RequestQueue>(request_queue_capacity);
    auto link = detail::MosquittoLink::create(options, queue);
    if (!link) return std::unexpected(link.error());

    // Measured with the real clock, not the `clock` argument, which serves only the error runs in
    // `on_connection_error`.
    const auto deadline = std::chrono::steady_clock::now() + connack_wait;
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
        // Rounding up keeps the last wait from becoming zero: with 0.4 ms left it polls for 1 ms
        // instead of spinning until the deadline.
        auto wait =
            std::min(poll_wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        auto event = (*link)->poll(wait);
        // The first error ends the call; retrying starts only once a client exists. Returning here
        // destroys the link and with it the connection.
        if (!event) return std::unexpected(fmt::format("Connection error: {}", event.error()));
        if (std::holds_alternative<detail::ConnAck>(*event)) {
            return MqttPubClient(std::move(*link), MqttRequestHandle(queue), std::move(clock));
        }
    }
    return std::unexpected(std::string("Connection timed out after 5 seconds"));
}

MqttPubClient::MqttPubClient(std::unique_ptr<detail::MosquittoLink> link, MqttRequestHandle client,
                             Clock clock)
    : event_loop_(std::move(link)), client_(std::move(client)), clock_(std::move(clock)) {}

// Defaulted here and not in the header, where `MosquittoLink` is only declared and its unique_ptr
// could not be destroyed. A move leaves the link at its heap address, which its callbacks rely on.
MqttPubClient::MqttPubClient(MqttPubClient&&) noexcept = default;
MqttPubClient& MqttPubClient::operator=(MqttPubClient&&) noexcept = default;
MqttPubClient::~MqttPubClient() = default;

std::expected<void, std::string> MqttPubClient::subscribe(std::string filter, types::MqttQos qos) {
    // The filter is remembered only after the link has accepted it, so a rejected one is not
    // retried at each reconnect.
    if (auto submitted = event_loop_->subscribe(filter, qos); !submitted) return submitted;
    subscriptions_.emplace_back(std::move(filter), qos);
    return {};
}

MqttClientEvent MqttPubClient::next_event() {
    auto event = event_loop_->poll(poll_wait);
    if (!event) return on_connection_error(event.error());
    if (auto* message = std::get_if<types::MqttMessage>(&*event)) return std::move(*message);
    if (std::holds_alternative<detail::ConnAck>(*event)) on_connack();
    return NothingToReport{};
}

// Runs only for reconnects, since `connect` consumes the first CONNACK itself. The link asks for
// clean sessions, so the broker has forgotten the subscriptions by now.
void MqttPubClient::on_connack() {
    if (consecutive_errors_ > 0) {
        tandrel_log::info(log_target, "MQTT connection restored after {} consecutive errors",
                          consecutive_errors_);
    }
    // Both fields describe the same run of errors and must be reset together, or the next error
    // would be timed from an old run.
    consecutive_errors_ = 0;
    first_error_at_.reset();
    if (subscriptions_.empty()) return;
    tandrel_log::info(log_target, "Re-establishing {} subscription(s) after reconnect",
                      subscriptions_.size());
    for (const auto& [filter, qos] : subscriptions_) {
        // One failure does not stop the others, and the filter stays in the list for the next
        // reconnect.
        if (auto submitted = event_loop_->subscribe(filter, qos); !submitted) {
            tandrel_log::warn(log_target, "Re-subscribe to {} failed: {}", filter,
                              submitted.error());
        }
    }
}

MqttClientEvent MqttPubClient::on_connection_error(const std::string& text) {
    ++consecutive_errors_;
    const auto now = clock_();
    // Set by the first error of a run only, so the time limit covers the whole run.
    if (!first_error_at_) first_error_at_ = now;
    tandrel_log::warn(log_target, "MQTT client event error (attempt {}/{}): {}",
                      consecutive_errors_, error_limit, text);
    if (consecutive_errors_ >= error_limit) {
        tandrel_log::error(log_target, "MQTT connection lost after {} consecutive errors",
                           consecutive_errors_);
        return ConnectionLost{};
    }
    // Time is counted in whole seconds and looked at only when an error arrives: 29.9 s counts as
    // 29 and goes on, 30.2 s counts as 30 and ends. With a silent broker and attempts failing 10 s
    // apart, the fourth error reaches the limit long before the tenth. The counters stay as they
    // are, so a further error reports the loss again.
    if (std::chrono::floor<std::chrono::seconds>(now - *first_error_at_) >= error_time_limit) {
        tandrel_log::error(log_target, "MQTT connection lost after {}s of errors",
                           error_time_limit.count());
        return ConnectionLost{};
    }
    return NothingToReport{};
}

}  // namespace zq_mqtt::client_pub
