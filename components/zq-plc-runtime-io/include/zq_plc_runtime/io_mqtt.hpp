#pragma once
// MQTT driver: every address names one topic. Writes publish the value's text there; reads
// answer from a cache of the latest payload of each topic, which a background event loop fills
// from the subscription to the topic root. The same loop declares the connection lost when
// errors persist; from then on the driver reads zeros and its writes fail.

#include "zq_plc_runtime/io_manager.hpp"

#include <zq_mqtt/client_pub.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zq_plc_runtime::io_mqtt {

// The prefix without its trailing "/"s, or "plc" when nothing is left of it.
std::string topic_root(std::string_view topic_prefix);
// "{root}/{input|output|memory}/{index}"; bit and size play no part.
std::string io_to_topic(std::string_view topic_prefix, const io_manager::IoAddress& address);

class MqttIoDriver final : public io_manager::IoDriver {
  public:
    MqttIoDriver(std::string host, std::uint16_t port, std::string client_id,
                 std::string topic_prefix);

    // "tandrel-plc-{process id}", for a user who names no client.
    static std::string default_client_id();

    // Connects, subscribes to everything below the topic root and starts the event loop.
    std::expected<void, io_manager::IoError> connect();

    std::expected<std::vector<zq_plc_types::PlcValue>, io_manager::IoError> read_inputs(
        std::span<const io_manager::IoAddress> addresses) override;
    std::expected<void, io_manager::IoError> write_outputs(
        std::span<const io_manager::IoOutput> outputs) override;
    std::string_view name() const override { return "mqtt"; }
    bool is_connected() const override { return connected_->load(); }
    void disconnect() override;

  private:
    struct Cache {
        std::mutex mutex;
        std::map<std::string, std::vector<std::uint8_t>, std::less<>> payloads;
    };

    static void run_event_loop(std::stop_token stop, zq_mqtt::client_pub::MqttPubClient client,
                               std::shared_ptr<std::atomic<bool>> connected,
                               std::shared_ptr<Cache> cache);

    std::string host_;
    std::string client_id_;
    std::string topic_prefix_;
    std::shared_ptr<std::atomic<bool>> connected_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
    std::optional<zq_mqtt::client_pub::MqttRequestHandle> client_;
    std::uint16_t port_;
    std::jthread event_task_;  // last: stopped and joined before the rest goes
};

}  // namespace zq_plc_runtime::io_mqtt
