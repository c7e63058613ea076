/*
 * Normalises opened URLs, keeps one running instance per folder, and registers the URL scheme with
 * the desktop. A launch first tries to connect to the instance socket: if that succeeds it writes
 * its URLs, one per line, and is done. Otherwise it takes over the socket path and starts a thread
 * that reads later launches' lines and passes them to the `Report` callback. That callback
 * therefore runs on the channel's thread, not on the caller's.
 */
#include "tandrel_shell/deep_link.hpp"

#define BOOST_URL_NO_LIB
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tandrel_shell {
namespace {

// Bytes a URL cannot hold literally, as the WHATWG percent-encode sets treat them.
bool needs_encoding(unsigned char c) {
    // '%' is not listed, so an existing "%20" is kept and not encoded twice. Bytes from 0x7F up
    // cover all non-ASCII UTF-8: "é" becomes "%C3%A9".
    return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' ||
           c == '}' || c == '|' || c == '\\' || c == '^';
}

// Tested before each read of up to 4096 bytes, so a report can pass this bound by at most 4095
// bytes.
constexpr std::size_t max_report_bytes = 64 * 1024;

}  // namespace

std::expected<std::string, std::string> serialize_url(std::string_view text) {
    // Leading and trailing C0 controls and spaces are not part of a URL.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string encoded;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\t' || c == '\n' || c == '\r') continue;  // removed, as browsers do
        if (needs_encoding(c)) {
            encoded += fmt::format("%{:02X}", c);
        } else {
            encoded += ch;
        }
    }
    // Parsed after encoding, because the parser accepts only characters a URL may hold literally.
    auto parsed = boost::urls::parse_uri(encoded);
    if (!parsed) return std::unexpected(fmt::format("not a URL: {}", parsed.error().message()));
    std::string out(parsed->scheme());
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out += encoded.substr(parsed->scheme().size());
    return out;
}

std::optional<std::string> first_deep_link(std::span<const std::string> urls) {
    if (urls.empty()) return std::nullopt;
    std::optional<std::string> first;
    // The loop goes on after the first URL is found, so that an unreadable later one still voids
    // the whole report.
    for (const std::string& url : urls) {
        auto serialized = serialize_url(url);
        if (!serialized) return std::nullopt;
        if (!first) first = std::move(*serialized);
    }
    return first;
}

std::filesystem::path default_instance_folder() {
    if (const char* explicit_dir = std::getenv("TANDREL_PLC_INSTANCE_DIR")) return explicit_dir;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        return std::filesystem::path(runtime) / "tandrel-plc";
    }
    // The user id in the name keeps the folders of different users apart in the shared temporary
    // directory.
    return std::filesystem::temp_directory_path() / fmt::format("tandrel-plc-{}", getuid());
}

// The listener and callback are set before the thread starts and left unchanged until it is
// joined, so `serve` reads them without a lock.
struct InstanceChannel::Impl {
    int listener = -1;
    std::filesystem::path socket_path;
    Report report;
    std::thread thread;

    void serve() {
        for (;;) {
            // Clients are served one at a time; further launches wait in the listen backlog until
            // this one has been read and reported.
            int client = accept(listener, nullptr, nullptr);
            if (client < 0) {
                if (errno == EINTR) continue;
                return;  // the listener was shut down
            }
            std::string text;
            char buffer[4096];
            ssize_t n;
            while (text.size() < max_report_bytes &&
                   (n = read(client, buffer, sizeof buffer)) > 0) {
                text.append(buffer, static_cast<std::size_t>(n));
            }
            close(client);
            std::vector<std::string> urls;
            std::size_t start = 0;
            // For "a\nb\n" the ends are 1 and 3, giving "a" and "b". Empty lines are skipped, and
            // a last line without a newline still counts.
            while (start < text.size()) {
                std::size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                if (end > start) urls.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            // Called even with no URLs, so a plain second launch is reported as an empty list.
            report(std::move(urls));
        }
    }
};

namespace {

std::expected<void, std::string> private_folder(const std::filesystem::path& folder) {
    // An existing folder is accepted here and has to pass the checks below.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(
            fmt::format("cannot create {}: {}", folder.string(), std::strerror(errno)));
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link fails the directory test. Any group or
    // other permission is refused too: 0755 & 0077 leaves 0055.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 0077) != 0) {
        return std::unexpected(
            fmt::format("{} is not a private folder of this user", folder.string()));
    }
    return {};
}

sockaddr_un socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes into the zeroed struct keeps the terminating null; the caller
    // has already refused paths that would be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

}  // namespace

std::expected<std::unique_ptr<InstanceChannel>, std::string> InstanceChannel::claim_or_forward(
    const std::filesystem::path& folder, std::span<const std::string> urls, Report report) {
    if (auto ok = private_folder(folder); !ok) return std::unexpected(ok.error());
    auto path = folder / "instance.sock";
    if (path.string().size() >= sizeof(sockaddr_un{}.sun_path)) {
        return std::unexpected("instance socket path too long: " + path.string());
    }
    sockaddr_un address = socket_address(path);

    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A successful connect proves that an instance is listening; a socket file whose owner has
    // ended refuses the connection.
    if (probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string text;
        for (const std::string& url : urls) text += url + "\n";
        std::size_t sent = 0;
        // write may take only part of the text, so the loop continues from the bytes already sent.
        while (sent < text.size()) {
            ssize_t n = write(probe, text.data() + sent, text.size() - sent);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        // Closing ends the stream, which is how the reading side knows the report is complete.
        close(probe);
        // A null pointer inside a successful result tells the caller that another instance is
        // running.
        return std::unique_ptr<InstanceChannel>();
    }
    if (probe >= 0) close(probe);

    // bind fails while the path exists, so the old file must go first.
    unlink(path.c_str());  // left behind by an instance that ended without cleaning up
    auto impl = std::make_unique<Impl>();
    impl->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl->listener < 0 ||
        bind(impl->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(impl->listener, 8) != 0) {
        // Saved before close, which may change errno.
        std::string why = std::strerror(errno);
        if (impl->listener >= 0) close(impl->listener);
        return std::unexpected(fmt::format("cannot listen on {}: {}", path.string(), why));
    }
    impl->socket_path = path;
    impl->report = std::move(report);
    // Moving the unique_ptr leaves the object at the same address, so the thread's pointer stays
    // valid until the destructor has joined it.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->serve(); });
    return std::unique_ptr<InstanceChannel>(new InstanceChannel(std::move(impl)));
}

InstanceChannel::InstanceChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The order matters: shutdown makes the blocked accept fail so that `serve` returns, and the
// descriptor is closed only after the join, so the thread cannot use a reused number. A report in
// progress is waited for; destroying the channel from inside the callback would make the thread
// join itself.
InstanceChannel::~InstanceChannel() {
    shutdown(impl_->listener, SHUT_RDWR);
    if (impl_->thread.joinable()) impl_->thread.join();
    close(impl_->listener);
    unlink(impl_->socket_path.c_str());
}

std::expected<void, std::string> register_url_scheme(std::string_view scheme,
                                                     const std::filesystem::path& executable) {
    const char* home = std::getenv("HOME");
    if (!home) return std::unexpected("no HOME");
    auto folder = std::filesystem::path(home) / ".local/share/applications";
    std::error_code ec;
    // An error is not checked here; without the folder, opening the entry below fails and is
    // reported there.
    std::filesystem::create_directories(folder, ec);
    auto entry = folder / "tandrel-plc.desktop";
    {
        // The inner scope closes the file before xdg-mime is started, so that the entry is on disk
        // by then.
        std::ofstream out(entry);
        // The executable path is quoted so that spaces and the like stay one argument.
        out << "[Desktop Entry]\nType=Application\nName=Tandrel PLC\nExec=\"" << executable.string()
            << "\" %u\nTerminal=false\nNoDisplay=true\n"
            << "MimeType=x-scheme-handler/" << scheme << ";\n";
        if (!out) return std::unexpected("cannot write " + entry.string());
    }
    std::string mime = fmt::format("x-scheme-handler/{}", scheme);
    const char* argv[] = {"xdg-mime", "default", "tandrel-plc.desktop", mime.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-mime", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        return std::unexpected("xdg-mime is not available");
    }
    int status = 0;
    // Waits for xdg-mime to end, so the caller is blocked that long and no zombie process remains.
    waitpid(pid, &status, 0);
    // Death by a signal counts as failure, as does a non-zero exit; the .desktop entry stays in
    // place either way.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::unexpected("xdg-mime failed");
    }
    return {};
}

}  // namespace tandrel_shell
