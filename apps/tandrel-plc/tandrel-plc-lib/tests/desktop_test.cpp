// The program with its desktop window on a virtual display (Xvfb): the window shows the page,
// deep links from the command line and from a second launch reach the page, and start-up
// without a display fails with status 101.

#include "page_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <test_support/child_process.hpp>
#include <test_support/temp_dir.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using test_support::ChildProcess;

const std::string program = TANDREL_BINARY_DIR "/apps/tandrel-plc/tandrel-plc";

// The exit code of a process that ends by itself; -1 when a signal ended it or it still runs
// after a minute.
int exit_code(ChildProcess& child) {
    const auto status = child.wait(std::chrono::minutes(1));
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        env = {"HOME=" + home.string(), "TANDREL_PLC_INSTANCE_DIR=" + (home / "instance").string(),
               "TANDREL_PLC_SNAPSHOT=" + (home / "window.png").string()};
    }
    test_support::TempDir folder{"tandrel-desktop"};
    const std::filesystem::path& home = folder.path();
    std::vector<std::string> env;
};

}  // namespace

TEST_F(Desktop, WithoutADisplayStartUpFailsWith101) {
    std::vector<std::string> no_display = env;
    no_display.push_back("DISPLAY=");
    no_display.push_back("WAYLAND_DISPLAY=");
    ChildProcess child({program}, {.environment = no_display});
    EXPECT_EQ(exit_code(child), 101);
}

TEST_F(Desktop, WindowShowsThePageAndDeepLinksReachIt) {
    ChildProcess window({"xvfb-run", "-a", "-s", "-screen 0 1400x1000x24", program,
                         "tandrel-plc://open?ip=10.0.0.5&scada=https://s.example"},
                        {.environment = env, .own_group = true});
    const auto line = window.read_line(std::chrono::minutes(1));
    ASSERT_TRUE(line.has_value());
    unsigned port = 0;
    char token[128] = {};
    ASSERT_EQ(std::sscanf(line->c_str(), "http://127.0.0.1:%u/?token=%127[0-9a-f]", &port, token),
              2)
        << *line;

    // A link that started the program waits for the first page.
    auto page = tandrel_test::PageClient::connect(static_cast<std::uint16_t>(port), token);
    ASSERT_TRUE(page.has_value()) << page.error();
    auto first = (*page)->next_event(std::chrono::seconds(20));
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->name, "deep-link");
    EXPECT_EQ(first->payload.as_string(), "tandrel-plc://open?ip=10.0.0.5&scada=https://s.example");

    // A second launch hands its link over and ends at once.
    ChildProcess second({program, "TANDREL-PLC://open?device=pump 1"}, {.environment = env});
    EXPECT_EQ(exit_code(second), 0);
    auto forwarded = (*page)->next_event(std::chrono::seconds(20));
    ASSERT_TRUE(forwarded.has_value()) << forwarded.error();
    EXPECT_EQ(forwarded->payload.as_string(), "tandrel-plc://open?device=pump%201");

    // The window rendered the page; the picture is kept as an artefact of the test run.
    auto snapshot = home / "window.png";
    for (int i = 0; i < 300 && !std::filesystem::exists(snapshot); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(std::filesystem::exists(snapshot));
    std::ifstream png(snapshot, std::ios::binary);
    char header[24] = {};
    png.read(header, sizeof header);
    EXPECT_EQ(std::string(header + 1, 3), "PNG");
    auto be32 = [&](int at) {
        return (unsigned char)header[at] << 24 | (unsigned char)header[at + 1] << 16 |
               (unsigned char)header[at + 2] << 8 | (unsigned char)header[at + 3];
    };
    EXPECT_EQ(be32(16), 1200u);
    EXPECT_EQ(be32(20), 800u);
    std::filesystem::copy_file(snapshot, TANDREL_BINARY_DIR "/desktop-window.png",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(std::filesystem::exists(home / ".local/share/applications/tandrel-plc.desktop"));

    page->reset();
    window.signal(SIGTERM);
    exit_code(window);
}
