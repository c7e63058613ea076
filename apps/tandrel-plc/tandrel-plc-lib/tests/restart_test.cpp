// A restart under --serve: the program becomes itself again on the same address, so the open
// page reconnects, and nothing it had open leaks into the new program.

#include "page_client.hpp"
#include "served_program.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using tandrel_test::PageClient;
using tandrel_test::ServedProgram;
using namespace std::chrono_literals;

namespace {

// The descriptors above the standard three that a program started by this one would inherit.
std::vector<std::string> inheritable_descriptors(pid_t pid) {
    std::vector<std::string> found;
    // On Linux this folder has one entry per open descriptor, named by its number, with the open
    // flags inside as an octal number.
    const auto folder = std::filesystem::path("/proc") / std::to_string(pid) / "fdinfo";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (std::stoi(entry.path().filename().string()) <= 2) continue;
        std::ifstream info(entry.path());
        std::string key;
        std::string flags;
        // The entries are pairs of a key and a value, so reading two words at a time stays
        // aligned. The loop ends at the "flags:" key with its value left in flags.
        while (info >> key >> flags && key != "flags:") {
        }
        // Written in octal like the text it is tested against: flags 02000002 contain the bit and
        // are passed over, flags 02 do not and are reported.
        constexpr unsigned long close_on_exec = 02000000;
        if (!(std::stoul(flags, nullptr, 8) & close_on_exec)) {
            // With an error code, a link that cannot be read gives an empty target and does not
            // throw; the descriptor is still reported.
            std::error_code ec;
            auto target =
                std::filesystem::read_symlink(std::filesystem::path("/proc") / std::to_string(pid) /
                                                  "fd" / entry.path().filename(),
                                              ec);
            found.push_back(entry.path().filename().string() + " -> " + target.string());
        }
    }
    return found;
}

// While the program replaces itself a connection can be refused for a moment, so this tries again
// every 50 ms for about ten seconds.
std::expected<std::unique_ptr<PageClient>, std::string> reconnect(const ServedProgram& program) {
    auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        auto page = PageClient::connect(program.port(), program.token());
        // The deadline is looked at after an attempt, so there is at least one try, and on timeout
        // the caller gets the error of the last one.
        if (page || std::chrono::steady_clock::now() > deadline) return page;
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace

TEST(ServedRestart, KeepsPortAndTokenSoTheOpenPageReconnects) {
    auto program = ServedProgram::start();
    ASSERT_TRUE(program.has_value()) << program.error();
    const std::string url =
        fmt::format("http://127.0.0.1:{}/?token={}", program->port(), program->token());
    // The second round restarts a program that was itself started by a restart, so whatever is
    // handed on has to survive being handed on again.
    for (int restart = 0; restart < 2; ++restart) {
        auto page = reconnect(*program);
        ASSERT_TRUE(page.has_value()) << "restart " << restart << ": " << page.error();
        ASSERT_TRUE((*page)->call("get_target_kind").ok);
        (*page)->send("plugin:process|restart");
        auto again = program->next_url();
        ASSERT_TRUE(again.has_value()) << again.error();
        // The URL holds both port and token, so this one comparison covers the two things an open
        // page needs to reconnect.
        EXPECT_EQ(*again, url);
    }
    auto page = reconnect(*program);
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_TRUE((*page)->call("get_target_kind").ok);
    // Comparing with an empty list, not asking for empty(), makes a failure print the leaked
    // descriptors and their targets.
    EXPECT_EQ(inheritable_descriptors(program->pid()), std::vector<std::string>{});
}

TEST(ServedProgramDescriptors, AreAllCloseOnExec) {
    auto program = ServedProgram::start();
    ASSERT_TRUE(program.has_value()) << program.error();
    auto page = PageClient::connect(program->port(), program->token());
    ASSERT_TRUE(page.has_value()) << page.error();
    // A second page adds another accepted connection, so the check covers sockets opened while
    // serving as well as those opened at the start.
    auto second = PageClient::connect(program->port(), program->token());
    ASSERT_TRUE(second.has_value()) << second.error();
    ASSERT_TRUE((*page)->call("get_sample_templates").ok);
    EXPECT_EQ(inheritable_descriptors(program->pid()), std::vector<std::string>{});
}
