#pragma once
// A mosquitto broker of a test's own: a private folder with its configuration, a free port on
// 127.0.0.1, started and stopped at will (a restart keeps the port).

#include <test_support/child_process.hpp>
#include <test_support/temp_dir.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace zq_mqtt_test {

struct BrokerOptions {
    bool allow_anonymous = true;
    std::string listener_config{};  // extra lines for the listener (TLS files and the like)
};

class MosquittoBroker {
  public:
    explicit MosquittoBroker(BrokerOptions options = {});
    ~MosquittoBroker();

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    void stop();
    void start();  // on the same port as before

  private:
    bool try_start();

    BrokerOptions options_;
    test_support::TempDir dir_{"zq-mqtt"};
    std::uint16_t port_ = 0;
    std::unique_ptr<test_support::ChildProcess> process_;
};

// Publishes with mosquitto_pub (QoS 1) and waits for it to finish.
void inject(std::uint16_t port, const std::string& topic, const std::string& payload,
            bool retain = true);

// mosquitto_sub subscribed at `qos`, printing "topic qos retain [payload]" a message and ending
// after `count` messages (0: never).
std::unique_ptr<test_support::ChildProcess> subscriber(std::uint16_t port,
                                                       std::vector<std::string> topics,
                                                       int count = 0, int qos = 2);

bool has_line(const std::string& output);

// The retained message the broker holds for the topic, as a subscriber line; "" for none.
std::string retained_message(std::uint16_t port, const std::string& topic);

}  // namespace zq_mqtt_test
