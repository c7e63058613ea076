// The updater against a real HTTP server (Python's) serving a feed and a package signed by
// Debian's minisign.

#include "signing_fixture.hpp"
#include "tandrel_shell/minisign.hpp"
#include "tandrel_shell/updater_plugin.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <json_io/write.hpp>

#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; it hands the test's own environment to the server.
extern char** environ;

using tandrel_test::read_file;
using tandrel_test::SigningKey;
using tandrel_test::write_file;

namespace {

// Binding to port 0 makes the kernel choose a free port, which getsockname() then reads back. The
// socket is closed again so that the HTTP server, which takes its port as an argument, can bind
// the number.
std::uint16_t free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// The text goes into a shell command between single quotes, so it must not contain one itself.
// printf adds no newline, and -w0 keeps the output on one line, which lets it stand inside a JSON
// string.
std::string base64(const std::string& text) {
    FILE* pipe = popen(("printf '%s' '" + text + "' | base64 -w0").c_str(), "r");
    std::string out;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time apart, and remove_all clears
        // what an earlier run with the same id left behind.
        root = std::filesystem::temp_directory_path() / fmt::format("tandrel-update-{}", getpid());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "site/update/linux/x86_64");
        key = std::make_unique<SigningKey>(root / "keys");
        port = free_port();
        // argv keeps pointers into these two strings, so they need names that live until the
        // spawn; c_str() of a temporary would dangle.
        std::string directory = (root / "site").string();
        std::string port_text = std::to_string(port);
        const char* argv[] = {"/usr/bin/python3",
                              "-m",
                              "http.server",
                              "--bind",
                              "127.0.0.1",
                              "--directory",
                              directory.c_str(),
                              port_text.c_str(),
                              nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        // Python's server logs each request to standard error, which would clutter the test
        // output.
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&server, argv[0], &quiet, nullptr, const_cast<char**>(argv), environ),
                  0);
        posix_spawn_file_actions_destroy(&quiet);
        // Ready once it answers.
        for (int i = 0; i < 100; ++i) {
            // Each attempt uses a new socket, because the state of one whose connect failed is
            // unspecified. 100 attempts 50 ms apart give the server about five seconds to start.
            int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool up = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(s);
            if (up) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The file the updater is told to replace. Its text shows afterwards whether an install
        // took place.
        installed = root / "installed-program";
        write_file(installed, "old program");
    }

    void TearDown() override {
        // The server is reaped before its directory is deleted, so it is no longer serving from
        // there and leaves no zombie.
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        std::filesystem::remove_all(root);
    }

    // Publishes version 2.1.0 with the package's signature file text.
    void publish(const std::string& package, const std::string& signature) {
        // The feed file is named after the installed version, 2.0.2, because that is the last part
        // of the address the updater asks for. The signature is a text of several lines, hence its
        // base64 form inside the JSON.
        write_file(root / "site/package.bin", package);
        write_file(root / "site/update/linux/x86_64/2.0.2",
                   fmt::format(R"({{"version":"2.1.0","notes":"fixes","pub_date":"2026-12-01",)"
                               R"("url":"http://127.0.0.1:{}/package.bin","signature":"{}"}})",
                               port, base64(signature)));
    }

    // fmt halves each run of four braces, so the updater receives {{target}}, {{arch}} and
    // {{current_version}} to fill in itself. For this site they have to become linux, x86_64 and
    // 2.0.2. The public key is passed as base64, and an empty string means no key.
    tandrel_shell::Plugin plugin(std::string pubkey) {
        return tandrel_shell::updater_plugin(
            {fmt::format(
                 "http://127.0.0.1:{}/update/{{{{target}}}}/{{{{arch}}}}/{{{{current_version}}}}",
                 port),
             std::move(pubkey), "2.0.2", installed});
    }

    std::filesystem::path root;
    std::filesystem::path installed;
    std::unique_ptr<SigningKey> key;
    std::uint16_t port = 0;
    pid_t server = 0;
    std::vector<std::string> events;
    // Stores each event as its name, a space and the JSON payload, so tests can match on prefixes.
    // It captures this, so a plugin call must not use it after the fixture is gone.
    tandrel_shell::EventSink sink = [this](std::string_view name, std::string payload) {
        events.push_back(std::string(name) + " " + payload);
    };
};

}  // namespace

TEST_F(UpdaterTest, SignedUpdateIsFoundDownloadedAndInstalled) {
    const std::string package = "new program";
    // The signed copy lies outside the served site; publish() writes the same bytes to the address
    // the feed names.
    write_file(root / "package.bin", package);
    publish(package, key->sign(root / "package.bin", false));
    auto updater = plugin(base64(read_file(key->pub())));

    auto found = updater.commands["check"](json_io::Value::object(), sink);
    ASSERT_TRUE(found.has_value()) << found.error();
    EXPECT_EQ(json_io::write_compact(*found),
              R"({"version":"2.1.0","currentVersion":"2.0.2","date":"2026-12-01","body":"fixes"})");

    auto done = updater.commands["download_and_install"](json_io::Value::object(), sink);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(read_file(installed), package);
    // Started and Finished alone would be two events, so at least one more has to come between
    // them.
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(events.front().starts_with("updater-progress {\"event\":\"Started\""));
    EXPECT_TRUE(events.back().starts_with("updater-progress {\"event\":\"Finished\""));
}

TEST_F(UpdaterTest, TamperedOrUnverifiablePackagesAreNeverInstalled) {
    write_file(root / "package.bin", "genuine");
    std::string signature = key->sign(root / "package.bin", true);
    // The feed and its signature are well formed and the key is the right one; only the served
    // bytes differ from the signed ones. The refusal therefore comes from checking the download
    // itself, and the installed file must be untouched.
    publish("tampered", signature);  // the signature is of other bytes
    auto refused = plugin(base64(read_file(key->pub())))
                       .commands["download_and_install"](json_io::Value::object(), sink);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "update refused: signature does not match the file");
    EXPECT_EQ(read_file(installed), "old program");

    // Without a key nothing can be verified, and that has to stop the install rather than skip the
    // check.
    auto no_key = plugin("").commands["download_and_install"](json_io::Value::object(), sink);
    ASSERT_FALSE(no_key.has_value());
    EXPECT_EQ(read_file(installed), "old program");
}

// A feed larger than any real one is not read whole; the check fails with the reason.
TEST_F(UpdaterTest, OversizedFeedIsRefused) {
    // Two MiB of spaces precede an otherwise valid object. JSON allows leading whitespace, so the
    // size, twice the limit of 1048576 bytes, is what the check has to trip over.
    write_file(root / "site/update/linux/x86_64/2.0.2",
               std::string(2u << 20, ' ') + R"({"version":"2.1.0"})");
    auto found = plugin("").commands["check"](json_io::Value::object(), sink);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), "update check failed: the answer is larger than 1048576 bytes");
}

// Parts compare as numbers: 2.0.10 is later than 2.0.2, although as text "10" sorts before "2". A
// version may have fewer parts, as "3" does, and a suffix on equal numbers, as in 2.0.2-beta, does
// not make it later.
TEST(UpdaterVersions, OnlyLaterVersionsCount) {
    EXPECT_TRUE(tandrel_shell::is_newer_version("2.1.0", "2.0.2"));
    EXPECT_TRUE(tandrel_shell::is_newer_version("2.0.10", "2.0.2"));
    EXPECT_TRUE(tandrel_shell::is_newer_version("3", "2.0.2"));
    EXPECT_FALSE(tandrel_shell::is_newer_version("2.0.2", "2.0.2"));
    EXPECT_FALSE(tandrel_shell::is_newer_version("2.0.1", "2.0.2"));
    EXPECT_FALSE(tandrel_shell::is_newer_version("2.0.2-beta", "2.0.2"));
}
