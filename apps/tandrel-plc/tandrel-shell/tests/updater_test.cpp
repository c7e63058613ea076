// The updater against a real HTTP server (Python's) serving a feed and a package signed by
// Debian's minisign.

#include "signing_fixture.hpp"
#include "tandrel_shell/minisign.hpp"
#include "tandrel_shell/updater_plugin.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <json_io/write.hpp>
#include <test_support/child_process.hpp>
#include <test_support/loopback.hpp>

using tandrel_test::SigningKey;
using test_support::read_bytes;
using test_support::write_bytes;

namespace {

// -w0 keeps the output on one line, as it is placed inside a JSON string where a raw line break is
// not allowed.
std::string base64(const std::string& text) {
    return test_support::run_command({"base64", "-w0"}, text);
}

class UpdaterTest : public ::testing::Test {
  protected:
    // Lays out the served folder, makes the key and starts the server on a free port. The server
    // needs a moment to listen, so the setup waits until it accepts connections; a test that ran
    // sooner could fail for that reason alone.
    void SetUp() override {
        std::filesystem::create_directories(root / "site/update/linux/x86_64");
        key = std::make_unique<SigningKey>(root / "keys");
        port = test_support::free_port();
        server = std::make_unique<test_support::ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1",
                                     "--directory", (root / "site").string(), std::to_string(port)},
            test_support::ChildOptions{.stderr_path = "/dev/null"});
        ASSERT_TRUE(
            test_support::eventually([&] { return test_support::accepts_connections(port); }));
        installed = root / "installed-program";
        write_bytes(installed, "old program");
    }

    // Publishes version 2.1.0 with the package's signature file text.
    void publish(const std::string& package, const std::string& signature) {
        // The package is served as given, whatever the signature covers, so a test can publish a
        // pair that does not match.
        write_bytes(root / "site/package.bin", package);
        // The file is named after the running version, because the feed address ends in it: a
        // program at 2.0.2 on linux and x86_64 asks for /update/linux/x86_64/2.0.2.
        write_bytes(root / "site/update/linux/x86_64/2.0.2",
                    fmt::format(R"({{"version":"2.1.0","notes":"fixes","pub_date":"2026-12-01",)"
                                R"("url":"http://127.0.0.1:{}/package.bin","signature":"{}"}})",
                                port, base64(signature)));
    }

    // fmt halves doubled braces, so four braces leave two and the updater receives {{target}},
    // {{arch}} and {{current_version}} to fill in itself. Only the port is filled in here.
    tandrel_shell::Plugin plugin(std::string pubkey) {
        return tandrel_shell::updater_plugin(
            {fmt::format(
                 "http://127.0.0.1:{}/update/{{{{target}}}}/{{{{arch}}}}/{{{{current_version}}}}",
                 port),
             std::move(pubkey), "2.0.2", installed});
    }

    // Members are built in this order and destroyed in reverse: root refers into folder, and the
    // server object goes before the folder it serves from.
    const test_support::TempDir folder{"tandrel-update"};
    const std::filesystem::path& root = folder.path();
    std::filesystem::path installed;
    std::unique_ptr<SigningKey> key;
    std::uint16_t port = 0;
    std::unique_ptr<test_support::ChildProcess> server;
    std::vector<std::string> events;
    // Keeps each event as its name, a space and the payload, in order of arrival. It captures
    // this, so a plugin must not call it after the fixture is gone.
    tandrel_shell::EventSink sink = [this](std::string_view name, std::string payload) {
        events.push_back(std::string(name) + " " + payload);
    };
};

}  // namespace

TEST_F(UpdaterTest, SignedUpdateIsFoundDownloadedAndInstalled) {
    const std::string package = "new program";
    write_bytes(root / "package.bin", package);
    publish(package, key->sign(root / "package.bin", false));
    // The updater takes the public key as base64 of the whole key file, just as the feed carries
    // the signature file.
    auto updater = plugin(base64(read_bytes(key->pub())));

    auto found = updater.commands["check"](json_io::Value::object(), sink);
    ASSERT_TRUE(found.has_value()) << found.error();
    // The feed's pub_date and notes come back as date and body, and currentVersion is the version
    // the plugin was built with.
    EXPECT_EQ(json_io::write_compact(*found),
              R"({"version":"2.1.0","currentVersion":"2.0.2","date":"2026-12-01","body":"fixes"})");

    auto done = updater.commands["download_and_install"](json_io::Value::object(), sink);
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(read_bytes(installed), package);
    // Three events leave room for at least one between Started and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_TRUE(events.front().starts_with("updater-progress {\"event\":\"Started\""));
    EXPECT_TRUE(events.back().starts_with("updater-progress {\"event\":\"Finished\""));
}

TEST_F(UpdaterTest, TamperedOrUnverifiablePackagesAreNeverInstalled) {
    write_bytes(root / "package.bin", "genuine");
    std::string signature = key->sign(root / "package.bin", true);
    publish("tampered", signature);  // the signature is of other bytes
    auto refused = plugin(base64(read_bytes(key->pub())))
                       .commands["download_and_install"](json_io::Value::object(), sink);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "update refused: signature does not match the file");
    // A refusal must leave the installed program as it was, not merely report an error.
    EXPECT_EQ(read_bytes(installed), "old program");

    auto no_key = plugin("").commands["download_and_install"](json_io::Value::object(), sink);
    ASSERT_FALSE(no_key.has_value());
    EXPECT_EQ(read_bytes(installed), "old program");
}

// A feed larger than any real one is not read whole; the check fails with the reason.
TEST_F(UpdaterTest, OversizedFeedIsRefused) {
    // Two MiB of spaces, 2097152 bytes, go before the object. JSON allows leading spaces, so it is
    // the size, over the limit of 1048576, that stops the check.
    write_bytes(root / "site/update/linux/x86_64/2.0.2",
                std::string(2u << 20, ' ') + R"({"version":"2.1.0"})");
    auto found = plugin("").commands["check"](json_io::Value::object(), sink);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), "update check failed: the answer is larger than 1048576 bytes");
}

// Parts compare as numbers: 2.0.10 is later than 2.0.2 since 10 is more than 2, though as text it
// would sort first. A version may have fewer parts, as 3 does, and a suffix such as -beta does not
// make an equal version later.
TEST(UpdaterVersions, OnlyLaterVersionsCount) {
    EXPECT_TRUE(tandrel_shell::is_newer_version("2.1.0", "2.0.2"));
    EXPECT_TRUE(tandrel_shell::is_newer_version("2.0.10", "2.0.2"));
    EXPECT_TRUE(tandrel_shell::is_newer_version("3", "2.0.2"));
    EXPECT_FALSE(tandrel_shell::is_newer_version("2.0.2", "2.0.2"));
    EXPECT_FALSE(tandrel_shell::is_newer_version("2.0.1", "2.0.2"));
    EXPECT_FALSE(tandrel_shell::is_newer_version("2.0.2-beta", "2.0.2"));
}
