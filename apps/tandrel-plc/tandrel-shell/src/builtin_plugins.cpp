/*
 * Builds the plugins whose commands the page can call: restart and exit, file dialogs, start-up
 * links and the home folder. Each factory returns a name with a map of handlers, and the handlers
 * capture what they need, so they go on working after the factory has returned. Dialog arguments
 * pass through the `read_value` overloads into `DialogOptions` before the window is asked. Restart
 * gathers its arguments and environment first, then marks descriptors and replaces the process
 * image.
 */
#include "tandrel_shell/builtin_plugins.hpp"

#include "tandrel_shell/access.hpp"

#include <json_io/read.hpp>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace tandrel_shell {

// Found by argument-dependent lookup from the vector reader, so it lives beside the filter type.
json_io::Status read_value(const json_io::Value& v, DesktopWindow::FileFilter& f,
                           json_io::Origin origin) {
    return json_io::read_record(v, origin, "DialogFilter", json_io::required("name", f.name),
                                json_io::required("extensions", f.extensions));
}

namespace {

struct DialogOptions {
    bool directory = false;
    std::string title;
    std::vector<DesktopWindow::FileFilter> filters;
};

json_io::Status read_value(const json_io::Value& v, DialogOptions& o, json_io::Origin origin) {
    return json_io::read_record(
        v, origin, "DialogOptions", json_io::optional("directory", o.directory),
        json_io::optional("title", o.title), json_io::optional("filters", o.filters));
}

std::expected<DialogOptions, std::string> dialog_options(const json_io::Value& args) {
    const json_io::Value* options = args.find("options");
    // Missing and null options both mean the defaults: a file chooser with an empty title and no
    // filters.
    if (!options || options->is_null()) return DialogOptions{};
    return json_io::read<DialogOptions>(*options);
}

json_io::Value path_or_null(std::optional<std::string> path) {
    return path ? json_io::Value(std::move(*path)) : json_io::Value(nullptr);
}

// HOME when it names an absolute folder, else the password database's entry for this user.
std::optional<std::string> home_folder() {
    // An empty or relative HOME fails the '/' test and falls through to the password database.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it knows no limit, hence the fixed fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry; only a null `found` tells that case
    // apart.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    // Copied into a string because `pw_dir` points into the local `buffer`.
    return std::string(found->pw_dir);
}

// Nothing this process has open reaches the program a restart turns it into: least of all the
// listening socket, which the new program must bind afresh.
void close_all_on_exec() {
    // Descriptors 0 to 2 stay open for the new program. The rest are only marked, not closed, so
    // this process can still use them if the exec fails.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: mark them one by one.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = std::atoi(entry.path().filename().c_str());
        // The existing flags are read first and FD_CLOEXEC is added, so no other descriptor flag
        // is lost.
        if (fd > 2) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}

constexpr const char* no_window = "Native dialogs are only available in the application window";

}  // namespace

Plugin process_plugin(std::vector<std::string> argv, RestartEnvironment carry) {
    Plugin plugin{"process", {}};
    plugin.commands["restart"] = [argv, carry](const json_io::Value&,
                                               const EventSink&) -> PluginResult {
        std::vector<char*> args;
        // These pointers refer to the strings in the handler's own copy of `argv`, which live
        // until the exec. execve takes char* const[], hence the cast.
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        // Called at restart time, so the entries reflect the state at that moment. `carried` must
        // outlive the execve call, because `env` points into its strings.
        std::vector<std::string> carried = carry ? carry() : std::vector<std::string>{};
        std::vector<char*> env;
        for (char** entry = environ; *entry; ++entry) {
            // An old resume entry is left out, so that it cannot stand beside a fresh one from
            // `carry` and be found first by getenv.
            if (!is_resume_entry(*entry)) env.push_back(*entry);
        }
        for (std::string& entry : carried) env.push_back(entry.data());
        env.push_back(nullptr);
        // execve discards the stdio buffers with the old image, so pending output must be written
        // before it.
        std::fflush(nullptr);
        close_all_on_exec();
        execve("/proc/self/exe", args.data(), env.data());
        // Reached only when execve fails, since a successful call does not return.
        return std::unexpected("restart failed");
    };
    plugin.commands["exit"] = [](const json_io::Value& args, const EventSink&) -> PluginResult {
        int code = 0;
        // A missing or non-integer code leaves the exit status at 0.
        if (const json_io::Value* given = args.find("code"); given && given->is_integer()) {
            code = given->is_signed() ? static_cast<int>(given->as_signed())
                                      : static_cast<int>(given->as_unsigned());
        }
        // At once, without running the program's teardown: whatever runs (an endless scan, a
        // peer that never answers) must not hold the exit up.
        std::fflush(nullptr);
        std::_Exit(code);
    };
    return plugin;
}

// The handlers keep the bare `window` pointer without owning it, so a non-null window must outlive
// the plugin.
Plugin dialog_plugin(DesktopWindow* window) {
    Plugin plugin{"dialog", {}};
    plugin.commands["open"] = [window](const json_io::Value& args,
                                       const EventSink&) -> PluginResult {
        if (!window) return std::unexpected(no_window);
        auto options = dialog_options(args);
        if (!options) return std::unexpected(options.error());
        // The directory flag takes precedence, and any filters given with it are not used.
        if (options->directory) return path_or_null(window->choose_folder(options->title));
        return path_or_null(window->choose_file(options->title, options->filters));
    };
    plugin.commands["save"] = [window](const json_io::Value& args,
                                       const EventSink&) -> PluginResult {
        if (!window) return std::unexpected(no_window);
        auto options = dialog_options(args);
        if (!options) return std::unexpected(options.error());
        return path_or_null(window->choose_save_path(options->title, options->filters));
    };
    return plugin;
}

Plugin fs_plugin() {
    return Plugin{"fs", {}};
}

Plugin deep_link_plugin(std::optional<std::vector<std::string>> start_urls) {
    Plugin plugin{"deep-link", {}};
    plugin.commands["get_current"] = [start_urls](const json_io::Value&,
                                                  const EventSink&) -> PluginResult {
        json_io::Value urls;  // null: the program was not opened by a link
        if (start_urls) {
            // Made an array before the loop, so a present but empty list answers [] while an
            // absent one answers null.
            urls = json_io::Value::array();
            for (const std::string& url : *start_urls) urls.push_back(url);
        }
        return urls;
    };
    return plugin;
}

Plugin path_plugin() {
    Plugin plugin{"path", {}};
    plugin.commands["home_dir"] = [](const json_io::Value&, const EventSink&) -> PluginResult {
        auto home = home_folder();
        if (!home) return std::unexpected("the home folder is unknown");
        return json_io::Value(std::move(*home));
    };
    return plugin;
}

}  // namespace tandrel_shell
