#include "mosquitto_broker.hpp"

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace zq_mqtt_test {
namespace {

bool accepts_connections(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zq-mqtt-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::uint16_t free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("cannot find a free port");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

MosquittoBroker::MosquittoBroker(BrokerOptions options) : options_(std::move(options)) {
    // Another process may take the port between the probe and the broker's bind: try again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = free_port();
        if (try_start()) return;
    }
    throw std::runtime_error("mosquitto did not start");
}

MosquittoBroker::~MosquittoBroker() { stop(); }

void MosquittoBroker::stop() { process_.reset(); }

void MosquittoBroker::start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (try_start()) return;
    }
    throw std::runtime_error("mosquitto did not restart");
}

bool MosquittoBroker::try_start() {
    const auto config = dir() / "mosquitto.conf";
    std::ofstream(config) << "listener " << port_ << " 127.0.0.1\n"
                          << options_.listener_config << "\n"
                          << "allow_anonymous " << (options_.allow_anonymous ? "true" : "false")
                          << "\npersistence false\nlog_dest stderr\n"
                          << (geteuid() == 0 ? "user root\n" : "");
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"mosquitto", "-c", config.string()},
        (dir() / "mosquitto.log").string());
    eventually([&] {
        return accepts_connections(port_) ||
               process_->wait(std::chrono::milliseconds(0)).has_value();
    });
    if (process_->running() && accepts_connections(port_)) return true;
    process_.reset();
    return false;
}

void inject(std::uint16_t port, const std::string& topic, const std::string& payload,
            bool retain) {
    std::vector<std::string> argv = {"mosquitto_pub", "-h", "127.0.0.1", "-p",
                                     std::to_string(port), "-q", "1", "-t", topic};
    if (payload.empty()) {
        argv.push_back("-n");
    } else {
        argv.insert(argv.end(), {"-m", payload});
    }
    if (retain) argv.push_back("-r");
    ChildProcess pub(std::move(argv));
    if (pub.wait(std::chrono::seconds(20)) != 0) throw std::runtime_error("mosquitto_pub failed");
}

}  // namespace zq_mqtt_test
