/*
 * Provides the "updater" plugin, which looks for a newer program and replaces the installed one
 * with it. Its "check" command reads the feed and remembers the update found;
 * "download_and_install" takes that update, or runs the check itself when none is remembered. The
 * package is held in memory while it is downloaded and verified against the configured minisign
 * key, and only then written to disk. Both commands share the settings and the remembered update,
 * the latter under a mutex.
 */
#include "tandrel_shell/updater_plugin.hpp"

#include "tandrel_shell/minisign.hpp"

#include <fmt/format.h>
#include <http_client/http_client.hpp>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tandrel_shell {
namespace {

// The url and the signature come from the same place in the feed, since the signature is that of
// the package behind the url.
struct PendingUpdate {
    std::string version;
    std::string url;
    std::string signature;  // base64 of the .minisig file
};

struct Download {
    std::string body;
    int status = 0;
};

// The most an answer may hold: a feed is one small record, a package the program itself.
constexpr std::size_t max_feed_bytes = 1u << 20;
constexpr std::size_t max_package_bytes = 512u << 20;

// Certificates are verified; only HTTP(S); redirects followed only within them. The answer's
// size is bounded here, as the body arrives, rather than by the client, for the updater's own
// message.
std::expected<Download, std::string> http_get(const std::string& url, const EventSink* progress,
                                              std::size_t max_bytes) {
    auto client =
        http_client::HttpClient::create({.connect = std::chrono::seconds(10),
                                         .total = std::chrono::seconds(600),
                                         .max_body = std::numeric_limits<std::size_t>::max()});
    if (!client) return std::unexpected(client.error());
    Download download;
    bool too_large = false;
    auto got = client->get(
        {.url = url, .headers = {}, .body = {}, .follow_redirects = true},
        [&](std::string_view chunk) {
            // Tested before appending, so the body never grows past the bound; an answer of
            // exactly max_bytes still passes.
            if (download.body.size() + chunk.size() > max_bytes) {
                too_large = true;
                return false;
            }
            download.body += chunk;
            if (progress) {
                (*progress)("updater-progress",
                            fmt::format(R"({{"event":"Progress","data":{{"chunkLength":{}}}}})",
                                        chunk.size()));
            }
            return true;
        });
    // Looked at before the client's own result, so that the caller is told about the size whatever
    // the client reports for the stopped transfer.
    if (too_large)
        return std::unexpected(fmt::format("the answer is larger than {} bytes", max_bytes));
    if (got) {
        download.status = *got;
    } else if (got.error().stage == http_client::HttpFailure::Stage::Status) {
        // An answer with a failure status is still an answer: it is returned as a Download, and
        // the callers judge the status themselves.
        download.status = got.error().status;
    } else {
        return std::unexpected(got.error().text);
    }
    return download;
}

// Fills in the placeholders wherever they occur: with version 1.2.0,
// "{{target}}/{{arch}}/{{current_version}}" becomes "linux/x86_64/1.2.0". An endpoint without
// placeholders is used as it stands.
std::string feed_url(const UpdaterSettings& settings) {
    std::string url = settings.endpoint;
    auto replace = [&](std::string_view key, std::string_view value) {
        for (auto at = url.find(key); at != std::string::npos; at = url.find(key)) {
            url.replace(at, key.size(), value);
        }
    };
    replace("{{target}}", "linux");
    replace("{{arch}}", "x86_64");
    replace("{{current_version}}", settings.current_version);
    return url;
}

// A member that is missing or not a string reads as empty, which check refuses for the version,
// url and signature but passes on for the date and notes.
std::string text_member(const json_io::Value& object, std::string_view key) {
    const json_io::Value* value = object.find(key);
    return value && value->is_string() ? value->as_string() : std::string();
}

// Has three outcomes: an error, an empty optional when there is nothing newer, or the update. The
// answer for the page is filled in only in the last case and is otherwise left as the caller
// passed it.
std::expected<std::optional<PendingUpdate>, std::string> check(const UpdaterSettings& settings,
                                                               json_io::Value& answer) {
    auto reply = http_get(feed_url(settings), nullptr, max_feed_bytes);
    if (!reply) return std::unexpected("update check failed: " + reply.error());
    // 204 is the server's way to say there is no update, and comes without a body to parse.
    if (reply->status == 204) return std::optional<PendingUpdate>();
    if (reply->status != 200) {
        return std::unexpected(fmt::format("update check failed: status {}", reply->status));
    }
    auto feed = json_io::parse(reply->body);
    if (!feed || !feed->is_object()) return std::unexpected("update feed is not a JSON object");
    PendingUpdate update{text_member(*feed, "version"), text_member(*feed, "url"),
                         text_member(*feed, "signature")};
    if (const json_io::Value* platforms = feed->find("platforms")) {
        if (const json_io::Value* ours = platforms->find("linux-x86_64")) {
            // An entry for this platform replaces both top-level values, even with empty ones, so
            // a url is never paired with a signature from the other place.
            update.url = text_member(*ours, "url");
            update.signature = text_member(*ours, "signature");
        }
    }
    // Without this, "v1.4.0" would compare as 0.4.0, because "v1" does not parse as a number.
    if (update.version.starts_with('v')) update.version.erase(0, 1);
    if (update.version.empty() || update.url.empty() || update.signature.empty()) {
        return std::unexpected("update feed lacks version, url or signature");
    }
    if (!is_newer_version(update.version, settings.current_version)) {
        return std::optional<PendingUpdate>();
    }
    answer = json_io::Value::object();
    answer.insert("version", update.version);
    answer.insert("currentVersion", settings.current_version);
    answer.insert("date", text_member(*feed, "pub_date"));
    answer.insert("body", text_member(*feed, "notes"));
    return std::optional<PendingUpdate>(std::move(update));
}

std::expected<void, std::string> verify_package(const UpdaterSettings& settings,
                                                const PendingUpdate& update,
                                                const std::string& package) {
    if (settings.pubkey.empty()) {
        return std::unexpected("no update-signing key is configured; updates cannot be verified");
    }
    // The setting and the feed's signature each hold a whole minisign file in base64. Decoding
    // here yields the file's text, whose own base64 lines are decoded again inside minisign.
    auto key_file = minisign::base64_decode(settings.pubkey);
    if (!key_file) return std::unexpected("update-signing key: " + key_file.error());
    auto key = minisign::parse_public_key(*key_file);
    if (!key) return std::unexpected(key.error());
    auto signature_file = minisign::base64_decode(update.signature);
    if (!signature_file) return std::unexpected("update signature: " + signature_file.error());
    auto verified =
        minisign::verify(*key, *signature_file,
                         {reinterpret_cast<const std::uint8_t*>(package.data()), package.size()});
    if (!verified) return std::unexpected("update refused: " + verified.error());
    return {};
}

// Written beside the target, flushed, then renamed over it: the old program stays whole until
// the new one is complete.
std::expected<void, std::string> install(const std::filesystem::path& target,
                                         const std::string& package) {
    std::filesystem::path temporary = target;
    // Appended to the file name, as in "app" to "app.update", so both lie in one directory: rename
    // cannot cross file systems.
    temporary += ".update";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return std::unexpected("cannot write the update: " + std::string(strerror(errno)));
    std::size_t written = 0;
    while (written < package.size()) {
        // A write may take only part of the data, so the next one starts where it stopped. After
        // an error the size test below fails.
        ssize_t n = write(fd, package.data() + written, package.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, lest a crash leave the new name on an incomplete
    // file. The mode is set again because open applies the umask, and ignores its mode for a file
    // left by an earlier attempt.
    bool ok = written == package.size() && fsync(fd) == 0 && fchmod(fd, 0755) == 0;
    close(fd);
    if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
        std::string why = strerror(errno);
        unlink(temporary.c_str());
        return std::unexpected("cannot install the update: " + why);
    }
    return {};
}

}  // namespace

bool is_newer_version(std::string_view candidate, std::string_view current) {
    auto parts = [](std::string_view text) {
        // A suffix after a dash is ignored, so "1.2.0-beta" and "1.2.0" count as equal and neither
        // is newer.
        text = text.substr(0, text.find('-'));
        std::vector<std::uint64_t> numbers;
        while (!text.empty()) {
            auto dot = text.find('.');
            std::string_view part = text.substr(0, dot);
            std::uint64_t n = 0;
            // A part that is no number leaves n at 0.
            std::from_chars(part.data(), part.data() + part.size(), n);
            numbers.push_back(n);
            if (dot == std::string_view::npos) break;
            text.remove_prefix(dot + 1);
        }
        // Padded to three numbers so that "1.2" equals "1.2.0" instead of being older.
        numbers.resize(std::max<std::size_t>(numbers.size(), 3));
        return numbers;
    };
    // Vectors compare number by number from the left: 1.10.0 is newer than 1.9.3, since 10 > 9,
    // where a text comparison would say otherwise.
    return parts(candidate) > parts(current);
}

Plugin updater_plugin(UpdaterSettings settings) {
    if (settings.install_path.empty()) {
        std::error_code ec;
        // Resolved when the plugin is made, because once the program file has been replaced this
        // link no longer names the installed path.
        settings.install_path = std::filesystem::read_symlink("/proc/self/exe", ec);
    }
    auto shared = std::make_shared<const UpdaterSettings>(std::move(settings));
    auto pending = std::make_shared<std::pair<std::mutex, std::optional<PendingUpdate>>>();
    Plugin plugin{"updater", {}};
    plugin.commands["check"] = [shared, pending](const json_io::Value&,
                                                 const EventSink&) -> PluginResult {
        json_io::Value answer;
        auto found = check(*shared, answer);
        if (!found) return std::unexpected(found.error());
        // Locked only after the network work. A check that finds nothing clears the remembered
        // update, while one that fails leaves it alone.
        std::lock_guard lock(pending->first);
        pending->second = std::move(*found);
        return answer;
    };
    plugin.commands["download_and_install"] =
        [shared, pending](const json_io::Value&, const EventSink& emit) -> PluginResult {
        std::optional<PendingUpdate> update;
        {
            std::lock_guard lock(pending->first);
            // Copied, so the lock is not held during the download and a check running meanwhile
            // cannot change the update being installed.
            update = pending->second;
        }
        if (!update) {
            json_io::Value ignored;
            auto found = check(*shared, ignored);
            if (!found) return std::unexpected(found.error());
            if (!*found) return std::unexpected("no update is available");
            update = std::move(*found);
        }
        emit("updater-progress", R"({"event":"Started","data":{"contentLength":null}})");
        auto package = http_get(update->url, &emit, max_package_bytes);
        if (!package) return std::unexpected("update download failed: " + package.error());
        if (package->status != 200) {
            return std::unexpected(
                fmt::format("update download failed: status {}", package->status));
        }
        // Marks the end of the download alone; verification and installation can still fail after
        // it.
        emit("updater-progress", R"({"event":"Finished"})");
        if (auto verified = verify_package(*shared, *update, package->body); !verified) {
            return std::unexpected(verified.error());
        }
        if (auto installed = install(shared->install_path, package->body); !installed) {
            return std::unexpected(installed.error());
        }
        return nullptr;
    };
    return plugin;
}

}  // namespace tandrel_shell
