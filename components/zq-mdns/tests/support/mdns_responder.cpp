/*
 * Runs a Python responder as a child process and steers it line by line. The constructor waits for
 * "ready"; after that each public call sends one line through command() and blocks for one answer,
 * so a change is confirmed before the test goes on. Answers are matched to commands by order
 * alone. Anything unexpected is thrown with the text that came back.
 */
#include "mdns_responder.hpp"

#include <chrono>
#include <stdexcept>

namespace zq_mdns::test_peers {
namespace {

const char* const responder_script =
    TANDREL_SOURCE_DIR "/components/zq-mdns/tests/mdns_responder.py";

// Probing and announcing take a few hundred milliseconds; this only bounds a stuck responder.
constexpr auto answer_limit = std::chrono::seconds(30);

std::vector<std::string> instance_words(std::string_view verb, std::string_view instance,
                                        std::string_view service_type, unsigned port,
                                        const std::vector<std::string>& addresses) {
    // The addresses go last because their number varies.
    std::vector<std::string> words{std::string(verb), std::string(instance),
                                   std::string(service_type), std::to_string(port)};
    words.insert(words.end(), addresses.begin(), addresses.end());
    return words;
}

}  // namespace

MdnsResponder::MdnsResponder(std::string_view ip_version)
    : responder_({"/usr/bin/python3", responder_script, std::string(ip_version)}, {.input = true}) {
    // If this throws, the destructor below does not run; only responder_ is destroyed.
    if (std::string line = read_line(); line != "ready") {
        throw std::runtime_error("the mDNS responder did not start: " + line);
    }
}

MdnsResponder::~MdnsResponder() {
    // Must come before the wait, which would otherwise last its full ten seconds.
    responder_.close_input();  // the responder says goodbye and ends
    responder_.wait(std::chrono::seconds(10));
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
    // Tabs separate the words because names such as "Line A" contain spaces. Nothing is escaped,
    // so a word must hold no tab or line break.
    for (const std::string& word : words) line += (line.empty() ? "" : "\t") + word;
    line += "\n";
    if (!responder_.write_input(line)) {
        throw std::runtime_error("cannot write to the mDNS responder");
    }
    if (std::string answer = read_line(); answer != "ok") {
        throw std::runtime_error("the mDNS responder answered: " + answer);
    }
}

std::string MdnsResponder::read_line() {
    if (auto line = responder_.read_line(answer_limit)) return *line;
    // These texts equal neither "ready" nor "ok", so the callers throw them. A wait of zero only
    // asks whether the process has ended.
    return responder_.wait(std::chrono::milliseconds(0)) ? "(the responder ended)"
                                                         : "(no answer in time)";
}

}  // namespace zq_mdns::test_peers
