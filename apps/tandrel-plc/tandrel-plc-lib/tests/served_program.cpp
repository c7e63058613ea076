/*
 * Launches the built program with --serve and turns its first printed line into a port and a
 * token. A runtime_error from the launch, a missing line or a line of another form comes back as
 * error text.
 */
#include "served_program.hpp"

#include <cstdio>
#include <stdexcept>

namespace tandrel_test {

std::expected<ServedProgram, std::string> ServedProgram::start() {
    std::unique_ptr<test_support::ChildProcess> child;
    try {
        child = std::make_unique<test_support::ChildProcess>(std::vector<std::string>{
            TANDREL_BINARY_DIR "/apps/tandrel-plc/tandrel-plc", "--serve"});
    } catch (const std::runtime_error& error) {
        return std::unexpected(error.what());
    }
    ServedProgram program(std::move(child));
    auto url = program.next_url();
    if (!url) return std::unexpected(url.error());
    unsigned port = 0;
    char token[128] = {};
    if (std::sscanf(url->c_str(), "http://127.0.0.1:%u/?token=%127[0-9a-f]", &port, token) != 2) {
        return std::unexpected("not a page address: " + *url);
    }
    program.port_ = static_cast<std::uint16_t>(port);
    program.token_ = token;
    return program;
}

std::expected<std::string, std::string> ServedProgram::next_url() {
    auto line = program_->read_line();
    if (!line) return std::unexpected("the program printed nothing");
    return *line;
}

}  // namespace tandrel_test
