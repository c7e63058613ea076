/*
 * Runs a mosquitto broker for tests and drives it with the mosquitto_pub and mosquitto_sub tools.
 * Each start writes the configuration, launches the process and watches its log until the broker
 * reports that it is running or has exited. The constructor picks the port and start() reuses it,
 * so clients find the broker again after a restart. The free functions need just a port on
 * 127.0.0.1.
 */
#include "mosquitto_broker.hpp"

#include <test_support/loopback.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace zq_mqtt_test {

MosquittoBroker::MosquittoBroker(BrokerOptions options) : options_(std::move(options)) {
    // Another process may take the port between the probe and the broker's bind: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = test_support::free_port();
        if (try_start()) return;
    }
    throw std::runtime_error("mosquitto did not start");
}

MosquittoBroker::~MosquittoBroker() {
    stop();
}

void MosquittoBroker::stop() {
    process_.reset();
}

void MosquittoBroker::start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (try_start()) return;
    }
    throw std::runtime_error("mosquitto did not restart");
}

bool MosquittoBroker::try_start() {
    const auto config = dir() / "mosquitto.conf";
    const auto log = dir() / "mosquitto.log";
    // When started as root, mosquitto switches to an unprivileged user unless told otherwise, and
    // that user may be unable to read files in the private folder.
    std::ofstream(config) << "listener " << port_ << " 127.0.0.1\n"
                          << options_.listener_config << "\n"
                          << "allow_anonymous " << (options_.allow_anonymous ? "true" : "false")
                          << "\npersistence false\nlog_dest stderr\n"
                          << (geteuid() == 0 ? "user root\n" : "");
    // A log left by an earlier start would already contain " running" and make bound() true too
    // soon.
    std::filesystem::remove(log);
    process_ = std::make_unique<test_support::ChildProcess>(
        std::vector<std::string>{"mosquitto", "-c", config.string()},
        test_support::ChildOptions{.stderr_path = log.string()});
    // The broker says "running" only once its listener is bound: a port that answers may
    // belong to another process that took it first.
    auto bound = [&] {
        std::ostringstream text;
        text << std::ifstream(log).rdbuf();
        return text.str().find(" running") != std::string::npos;
    };
    // Watching for an exit ends the wait early when the broker gives up, for example because the
    // port is taken.
    test_support::eventually(
        [&] { return bound() || process_->wait(std::chrono::milliseconds(0)).has_value(); });
    // The wait also ends on an exit or a time-out, so success has to be established here.
    if (process_->running() && bound() && test_support::accepts_connections(port_)) return true;
    process_.reset();
    return false;
}

void inject(std::uint16_t port, const std::string& topic, const std::string& payload, bool retain) {
    std::vector<std::string> argv = {
        "mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port), "-q", "1", "-t", topic};
    // An empty payload needs -n; sent with the retain flag, it removes the topic's retained
    // message from the broker.
    if (payload.empty()) {
        argv.push_back("-n");
    } else {
        argv.insert(argv.end(), {"-m", payload});
    }
    if (retain) argv.push_back("-r");
    test_support::ChildProcess pub(std::move(argv));
    // After a time-out the result is an empty optional, which also differs from 0 and so throws
    // too.
    if (pub.wait(std::chrono::seconds(20)) != 0) throw std::runtime_error("mosquitto_pub failed");
}

std::unique_ptr<test_support::ChildProcess> subscriber(std::uint16_t port,
                                                       std::vector<std::string> topics, int count,
                                                       int qos) {
    std::vector<std::string> argv = {"mosquitto_sub",      "-h", "127.0.0.1",         "-p",
                                     std::to_string(port), "-q", std::to_string(qos), "-F",
                                     "%t %q %r [%p]"};
    if (count > 0) argv.insert(argv.end(), {"-C", std::to_string(count)});
    for (auto& topic : topics) argv.insert(argv.end(), {"-t", topic});
    return std::make_unique<test_support::ChildProcess>(std::move(argv));
}

bool has_line(const std::string& output) {
    return output.find('\n') != std::string::npos;
}

std::string retained_message(std::uint16_t port, const std::string& topic) {
    // A retained marker after the topic: at QoS 0 the broker sends retained messages in the
    // order of the filters, so the marker comes first exactly when the topic holds none.
    const std::string marker = topic + "/retained-marker";
    inject(port, marker, "marker");
    auto sub = subscriber(port, {topic, marker}, 1, 0);
    std::string line = sub->read_until(has_line, std::chrono::seconds(20));
    // The space closes the topic field. Without it the marker's line would match the topic as
    // well, since the marker begins with the topic.
    if (!line.starts_with(topic + " ") && !line.starts_with(marker + " ")) {
        throw std::runtime_error("no retained message arrived");
    }
    return line.starts_with(marker + " ") ? "" : line;
}

}  // namespace zq_mqtt_test
