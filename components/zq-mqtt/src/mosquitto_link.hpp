#pragma once
// The event loop under `MqttPubClient`: one libmosquitto client whose callbacks become events,
// polled from one thread. A poll after a connection error starts a fresh connection attempt.

#include "request_queue.hpp"
#include "zq_mqtt/client_pub.hpp"

#include <chrono>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

struct mosquitto;

namespace zq_mqtt::client_pub::detail {

struct LinkOptions {
    std::string client_id;
    std::string host;
    std::uint16_t port = 0;
    std::uint32_t keep_alive_secs = 0;
    std::optional<std::pair<std::string, std::string>> credentials{};
    std::optional<types::MqttLastWill> last_will{};
    std::optional<MqttTlsTransport> tls{};
};

struct ConnAck {};  // a successful one; a refusal arrives as a connection error
using LinkEvent = std::variant<std::monostate, ConnAck, types::MqttMessage>;
using LinkPoll = std::expected<LinkEvent, std::string>;

// An attempt that neither fails nor gets its CONNACK within this time counts as failed, so an
// unreachable broker still produces errors at a steady pace.
inline constexpr std::chrono::seconds attempt_timeout{10};

class MosquittoLink {
  public:
    static std::expected<std::unique_ptr<MosquittoLink>, std::string> create(
        const LinkOptions& options, std::shared_ptr<RequestQueue> requests);
    ~MosquittoLink();
    MosquittoLink(const MosquittoLink&) = delete;
    MosquittoLink& operator=(const MosquittoLink&) = delete;

    // The next event, waiting at most `wait` for network activity; std::monostate when there
    // is nothing to report.
    LinkPoll poll(std::chrono::milliseconds wait);

    std::expected<void, std::string> subscribe(const std::string& filter, types::MqttQos qos);

  private:
    enum class State { Idle, Connecting, Connected };

    MosquittoLink(mosquitto* mosq, LinkOptions options, std::shared_ptr<RequestQueue> requests);
    std::expected<void, std::string> configure();
    std::expected<void, std::string> start_attempt();
    void send_queued_publishes();
    void fail(std::string text);
    void fail_when_attempt_too_old();
    LinkPoll take_pending();

    static void on_connect(mosquitto* mosq, void* self, int code);
    static void on_disconnect(mosquitto* mosq, void* self, int rc);
    static void on_message(mosquitto* mosq, void* self, const mosquitto_message* message);

    mosquitto* mosq_;
    LinkOptions options_;
    std::shared_ptr<RequestQueue> requests_;
    State state_ = State::Idle;
    bool ever_attempted_ = false;
    std::chrono::steady_clock::time_point attempt_started_;
    std::optional<int> refusal_code_;
    int disconnect_rc_ = 0;
    std::deque<LinkPoll> pending_;
};

}  // namespace zq_mqtt::client_pub::detail
