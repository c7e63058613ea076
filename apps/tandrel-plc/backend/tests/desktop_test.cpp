// The program with its desktop window on a virtual display (Xvfb): the window shows the page,
// deep links from the command line and from a second launch reach the page, and start-up
// without a display fails with status 101.

#include "page_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

const std::string program = TANDREL_BINARY_DIR "/apps/tandrel-plc/backend/tandrel-plc";

// The pid is also the id of the child's process group. The stream is closed by wait_exit, which
// therefore has to be called once for each child.
struct Child {
    pid_t pid = 0;
    FILE* out = nullptr;
};

// Runs `argv` in a process group of its own with `env` added, its standard output piped back.
Child spawn(std::vector<std::string> argv, const std::vector<std::string>& env) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes to the pipe as its standard output and has no use for the read end.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered after the child's own pid, so a signal to -pid also
    // reaches the processes it starts.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<std::string> environment = env;
    auto overridden = [&](std::string_view entry) {
        for (const auto& mine : env) {
            // Compares names up to and including the equals sign, so HOME=/a replaces an inherited
            // HOME=/b but leaves HOMEDIR=/c alone.
            if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) {
                return true;
            }
        }
        return false;
    };
    for (char** e = environ; *e; ++e) {
        if (!overridden(*e)) environment.emplace_back(*e);
    }
    // These arrays point into the strings of argv and environment, so neither vector may change
    // until the spawn call has returned. Both need a closing null pointer.
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    Child child;
    EXPECT_EQ(posix_spawnp(&child.pid, args[0], &actions, &attributes, args.data(), envp.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While the parent held its own copy of the write end, reading would never reach end of file,
    // even after the child had gone.
    close(pipe_fds[1]);
    child.out = fdopen(pipe_fds[0], "r");
    return child;
}

// Waits before closing the pipe, so the child can still write while it shuts down. A child ended
// by a signal gives -1, which no exit status can equal.
int wait_exit(Child& child) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    fclose(child.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Desktop : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart; what an earlier run with the same id
        // left behind is removed first.
        home = std::filesystem::temp_directory_path() / fmt::format("tandrel-desktop-{}", getpid());
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        env = {"HOME=" + home.string(), "TANDREL_PLC_INSTANCE_DIR=" + (home / "instance").string(),
               "TANDREL_PLC_SNAPSHOT=" + (home / "window.png").string()};
    }
    void TearDown() override { std::filesystem::remove_all(home); }

    std::filesystem::path home;
    std::vector<std::string> env;
};

}  // namespace

TEST_F(Desktop, WithoutADisplayStartUpFailsWith101) {
    std::vector<std::string> no_display = env;
    // Empty values replace the inherited ones, so the test also holds on a machine that has a
    // display.
    no_display.push_back("DISPLAY=");
    no_display.push_back("WAYLAND_DISPLAY=");
    auto child = spawn({program}, no_display);
    EXPECT_EQ(wait_exit(child), 101);
}

TEST_F(Desktop, WindowShowsThePageAndDeepLinksReachIt) {
    // The -a option lets xvfb-run pick a free display number. The screen of 1400x1000 leaves room
    // for the 1200x800 picture checked below.
    auto window = spawn({"xvfb-run", "-a", "-s", "-screen 0 1400x1000x24", program,
                         "tandrel-plc://open?ip=10.0.0.5&scada=https://s.example"},
                        env);
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, window.out), nullptr);
    unsigned port = 0;
    char token[128] = {};
    // Both the port and the token must be read to give 2. The width of 127 leaves one byte of the
    // buffer for the closing zero.
    ASSERT_EQ(std::sscanf(line, "http://127.0.0.1:%u/?token=%127[0-9a-f]", &port, token), 2)
        << line;

    // A link that started the program waits for the first page.
    auto page = tandrel_test::PageClient::connect(static_cast<std::uint16_t>(port), token);
    ASSERT_TRUE(page.has_value()) << page.error();
    auto first = (*page)->next_event(std::chrono::seconds(20));
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->name, "deep-link");
    EXPECT_EQ(first->payload.as_string(), "tandrel-plc://open?ip=10.0.0.5&scada=https://s.example");

    // A second launch hands its link over and ends at once.
    auto second = spawn({program, "TANDREL-PLC://open?device=pump 1"}, env);
    EXPECT_EQ(wait_exit(second), 0);
    auto forwarded = (*page)->next_event(std::chrono::seconds(20));
    ASSERT_TRUE(forwarded.has_value()) << forwarded.error();
    EXPECT_EQ(forwarded->payload.as_string(), "tandrel-plc://open?device=pump%201");

    // The window rendered the page; the picture is kept as an artefact of the test run.
    auto snapshot = home / "window.png";
    // Polls for up to 300 times 100 ms, about 30 seconds, and stops as soon as the picture is
    // there.
    for (int i = 0; i < 300 && !std::filesystem::exists(snapshot); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(std::filesystem::exists(snapshot));
    std::ifstream png(snapshot, std::ios::binary);
    // Enough for the 8-byte PNG signature, the length and type of the first chunk, and the width
    // and height at offsets 16 and 20.
    char header[24] = {};
    png.read(header, sizeof header);
    EXPECT_EQ(std::string(header + 1, 3), "PNG");
    // PNG stores numbers with the high byte first: 00 00 04 B0 is 4 * 256 + 176 = 1200. The casts
    // keep bytes such as B0 from turning negative.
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
    // The negative pid signals the whole group, so the program under xvfb-run is told to stop and
    // not just the wrapper.
    kill(-window.pid, SIGTERM);
    wait_exit(window);
}
