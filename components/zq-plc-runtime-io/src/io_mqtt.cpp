/*
 * Maps I/O addresses to MQTT topics, publishes written values and answers reads from the latest
 * payloads received. After connecting, the client itself moves into a background thread that waits
 * for events and fills the cache, while the driver keeps only a request handle for publishing. The
 * thread and the driver share the cache, guarded by its mutex, and an atomic flag that the thread
 * clears when the connection is lost. Reads therefore never wait for the network.
 */
#include "zq_plc_runtime/io_mqtt.hpp"

#include "zq_plc_runtime/io_mqtt_payload.hpp"

#include <fmt/format.h>
#include <tandrel_log/log.hpp>

#include <unistd.h>

namespace zq_plc_runtime::io_mqtt {
namespace {

using io_manager::IoAddress;
using io_manager::IoArea;
using io_manager::IoError;
using zq_mqtt::client_pub::ConnectionLost;
using zq_mqtt::client_pub::MqttPubClient;
using zq_mqtt::types::MqttMessage;
using zq_mqtt::types::MqttQos;
using zq_plc_types::PlcValue;

std::string_view area_word(IoArea area) {
    switch (area) {
        case IoArea::Input:
            return "input";
        case IoArea::Output:
            return "output";
        case IoArea::Memory:
            return "memory";
    }
    return "memory";
}

}  // namespace

// "site/a//" gives "site/a"; "///" and an empty prefix both give "plc".
std::string topic_root(std::string_view topic_prefix) {
    while (topic_prefix.ends_with('/')) topic_prefix.remove_suffix(1);
    return topic_prefix.empty() ? std::string("plc") : std::string(topic_prefix);
}

// Prefix "site/" with Output 12 gives "site/output/12". Bits of the same index share that one
// topic.
std::string io_to_topic(std::string_view topic_prefix, const IoAddress& address) {
    return fmt::format("{}/{}/{}", topic_root(topic_prefix), area_word(address.area),
                       address.index);
}

MqttIoDriver::MqttIoDriver(std::string host, std::uint16_t port, std::string client_id,
                           std::string topic_prefix)
    : host_(std::move(host)),
      client_id_(std::move(client_id)),
      topic_prefix_(std::move(topic_prefix)),
      port_(port) {}

std::string MqttIoDriver::default_client_id() {
    // The process id keeps two instances on one host apart; a broker drops the older connection
    // when a second client arrives with the same id.
    return fmt::format("tandrel-plc-{}", getpid());
}

std::expected<void, IoError> MqttIoDriver::connect() {
    zq_mqtt::types::MqttClientConfig config;
    config.host = host_;
    config.port = port_;
    config.client_id = client_id_;
    auto client = MqttPubClient::connect(config);
    if (!client) return std::unexpected(IoError{fmt::format("MQTT connect: {}", client.error())});

    // Without a subscription the broker would deliver nothing to read.
    const std::string filter = topic_root(topic_prefix_) + "/#";
    // A refused subscription is only logged: connect still succeeds and values can be published.
    if (auto subscribed = client->subscribe(filter, MqttQos::AtLeastOnce); !subscribed) {
        tandrel_log::warn("zq_plc_runtime", "MQTT subscribe to {} failed: {}", filter,
                          subscribed.error());
    }
    // Must be taken before the client is moved into the thread below.
    client_ = client->request_handle();
    // Set before the thread starts: the loop may clear the flag at once, and a later store here
    // would overwrite that loss.
    connected_->store(true);
    event_task_ =
        std::jthread(&MqttIoDriver::run_event_loop, std::move(*client), connected_, cache_);
    return {};
}

void MqttIoDriver::run_event_loop(std::stop_token stop, MqttPubClient client,
                                  std::shared_ptr<std::atomic<bool>> connected,
                                  std::shared_ptr<Cache> cache) {
    while (!stop.stop_requested()) {
        // Waits without holding the mutex, so readers are not held up between messages. A stop
        // request is noticed only once this call returns.
        auto event = client.next_event();
        if (auto* message = std::get_if<MqttMessage>(&event)) {
            std::lock_guard lock(cache->mutex);
            cache->payloads.insert_or_assign(std::move(message->topic),
                                             std::move(message->payload));
        } else if (std::holds_alternative<ConnectionLost>(event)) {
            // The loop ends here for good; nothing in it reconnects.
            connected->store(false);
            return;
        }
    }
}

std::expected<std::vector<PlcValue>, IoError> MqttIoDriver::read_inputs(
    std::span<const IoAddress> addresses) {
    // Starting from Dint 0 covers both a lost connection and a topic that has not delivered yet,
    // and keeps one value per address.
    std::vector<PlcValue> values(addresses.size(), PlcValue::dint(0));
    if (!connected_->load()) return values;
    std::lock_guard lock(cache_->mutex);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        auto stored = cache_->payloads.find(io_to_topic(topic_prefix_, addresses[i]));
        if (stored != cache_->payloads.end()) values[i] = parse_cache(stored->second);
    }
    return values;
}

std::expected<void, IoError> MqttIoDriver::write_outputs(
    std::span<const io_manager::IoOutput> outputs) {
    // Empty before connect and after disconnect; a lost connection does not empty it.
    if (!client_) return std::unexpected(IoError{"MQTT not connected"});
    for (const auto& [address, value] : outputs) {
        auto published = client_->publish(io_to_topic(topic_prefix_, address), MqttQos::AtLeastOnce,
                                          false, payload_text(value));
        if (!published) {
            return std::unexpected(IoError{fmt::format("MQTT publish: {}", published.error())});
        }
    }
    return {};
}

void MqttIoDriver::disconnect() {
    // Joining comes first, so the thread has finished before the flag and the handle are cleared.
    event_task_ = std::jthread();  // stops and joins the event loop, which closes the connection
    connected_->store(false);
    client_.reset();
}

}  // namespace zq_plc_runtime::io_mqtt
