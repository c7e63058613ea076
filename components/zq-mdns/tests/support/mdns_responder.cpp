#include "mdns_responder.hpp"

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zq_mdns::test_support {
namespace {

const char* const responder_script =
    TANDREL_SOURCE_DIR "/components/zq-mdns/tests/mdns_responder.py";

// Probing and announcing take a few hundred milliseconds; this only bounds a stuck responder.
constexpr auto answer_limit = std::chrono::seconds(30);

std::vector<std::string> instance_words(std::string_view verb, std::string_view instance,
                                        std::string_view service_type, unsigned port,
                                        const std::vector<std::string>& addresses) {
    std::vector<std::string> words{std::string(verb), std::string(instance),
                                   std::string(service_type), std::to_string(port)};
    words.insert(words.end(), addresses.begin(), addresses.end());
    return words;
}

}  // namespace

MdnsResponder::MdnsResponder(std::string_view ip_version) {
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create pipes for the mDNS responder");
    }
    std::string version(ip_version);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::execl("/usr/bin/python3", "python3", responder_script, version.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_child_ = to_child[1];
    from_child_ = from_child[0];
    if (pid_ < 0) throw std::runtime_error("cannot fork the mDNS responder");
    if (std::string line = read_line(); line != "ready") {
        throw std::runtime_error("the mDNS responder did not start: " + line);
    }
}

MdnsResponder::~MdnsResponder() {
    ::close(to_child_);  // the responder says goodbye and ends
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(from_child_);
}

void MdnsResponder::register_instance(std::string_view instance, std::string_view service_type,
                                      unsigned port, const std::vector<std::string>& addresses) {
    command(instance_words("register", instance, service_type, port, addresses));
}

void MdnsResponder::update_instance(std::string_view instance, std::string_view service_type,
                                    unsigned port, const std::vector<std::string>& addresses) {
    command(instance_words("update", instance, service_type, port, addresses));
}

void MdnsResponder::unregister_instance(std::string_view instance, std::string_view service_type) {
    command({"unregister", std::string(instance), std::string(service_type)});
}

void MdnsResponder::command(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : "\t") + word;
    line += "\n";
    if (::write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        throw std::runtime_error("cannot write to the mDNS responder");
    }
    if (std::string answer = read_line(); answer != "ok") {
        throw std::runtime_error("the mDNS responder answered: " + answer);
    }
}

std::string MdnsResponder::read_line() {
    auto deadline = std::chrono::steady_clock::now() + answer_limit;
    for (;;) {
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{from_child_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
            return "(no answer in time)";
        }
        char buffer[512];
        ssize_t size = ::read(from_child_, buffer, sizeof buffer);
        if (size <= 0) return "(the responder ended)";
        pending_.append(buffer, static_cast<std::size_t>(size));
    }
}

}  // namespace zq_mdns::test_support
