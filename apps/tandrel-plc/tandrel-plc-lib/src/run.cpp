/*
 * Takes the program from its command line to its end. run reads the options, builds the context,
 * claims the single instance and opens a window unless it is serving, registers the plugins,
 * starts the backend and prints the page's address; then it blocks until the window closes or a
 * stop signal arrives. The order matters: the environment is changed and the signals are blocked
 * before the first thread starts, and the plugins exist before the backend that uses them. A
 * failed step prints its reason to stderr and ends the run with the same exit code.
 */
#include "tandrel_plc_lib/run.hpp"

#include "tandrel_plc_lib/backend.hpp"

#include <fmt/format.h>
#include <tandrel_config/app_config.hpp>
#include <tandrel_shell/access.hpp>
#include <tandrel_shell/assets.hpp>
#include <tandrel_shell/builtin_plugins.hpp>
#include <tandrel_shell/deep_link.hpp>
#include <tandrel_shell/updater_plugin.hpp>
#include <tandrel_shell/window.hpp>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string_view>
#include <thread>

namespace tandrel_plc_lib {
namespace {

constexpr int start_up_failed = 101;
constexpr std::size_t context_stack_bytes = 8u << 20;

// The port stays 0 unless --port is given. The address that is really served is read back from the
// backend later, not from here.
struct Options {
    bool serve = false;
    std::uint16_t port = 0;
    std::vector<std::string> urls;  // deep links the program was opened with
};

// An argument without a leading "--" is taken as a link, so "--serve --port 8080 x" gives serve,
// port 8080 and one url, "x". A "--port" at the very end has no value to read, fails the second
// test and is reported as an unknown option.
std::expected<Options, std::string> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--serve") {
            options.serve = true;
        } else if (arg == "--port" && i + 1 < argc) {
            std::string_view text = argv[++i];
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), options.port);
            // Both tests are needed: "70000" does not fit 16 bits and "-1" is no unsigned number,
            // so they set ec, while "80x" parses as 80 and is caught because end stops before the
            // x.
            if (ec != std::errc() || end != text.data() + text.size()) {
                return std::unexpected(fmt::format("invalid port: {}", text));
            }
        } else if (arg.starts_with("--")) {
            return std::unexpected(fmt::format("unknown option: {}", arg));
        } else {
            options.urls.emplace_back(arg);
        }
    }
    return options;
}

// What the shell needs before it can serve: the configuration and the interface files.
struct AppContext {
    const tandrel_config::AppConfig* config = nullptr;
    std::span<const tandrel_shell::Asset> assets;
};

std::expected<AppContext, std::string> build_context() {
    AppContext context{&tandrel_config::app_config(), tandrel_shell::embedded_assets()};
    // Checked here so that a build without its start page fails at start-up with a clear message,
    // not later in the window.
    if (!tandrel_shell::find_asset(context.assets, "/index.html")) {
        return std::unexpected("no index.html among the interface files");
    }
    return context;
}

// Passed by address to the building thread. It starts out as an error, so a result that was never
// written reads as a failure.
struct ContextJob {
    std::expected<AppContext, std::string> result = std::unexpected("not built");
};

void* build_context_thread(void* job) {
    static_cast<ContextJob*>(job)->result = build_context();
    return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack; 101 and a message on failure.
std::expected<AppContext, int> build_context_on_big_stack() {
    ContextJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_bytes);
    pthread_t thread;
    // The pthread calls return the error number instead of setting errno, which is why rc goes to
    // strerror. The attributes are no longer needed once the thread has been created.
    int rc = pthread_create(&thread, &attr, &build_context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        fmt::print(stderr, "unable to create thread with 8MiB stack: {}\n", std::strerror(rc));
        return std::unexpected(start_up_failed);
    }
    // The thread id stays valid until the join, even if the thread has already finished. Linux
    // allows names of at most 15 characters; this one has 11.
    pthread_setname_np(thread, "app-context");
    // job lives on this stack and is written by the thread, so it may be neither read nor left
    // behind before the join.
    pthread_join(thread, nullptr);
    if (!job.result) {
        fmt::print(stderr, "the generated application context failed during creation: {}\n",
                   job.result.error());
        return std::unexpected(start_up_failed);
    }
    return std::move(*job.result);
}

int fail_running(std::string_view why) {
    fmt::print(stderr, "error while running the application: {}\n", why);
    return start_up_failed;
}

// The setup hook's plugins, in their order; the first that cannot be registered ends start-up.
std::expected<std::shared_ptr<tandrel_shell::PluginRegistry>, std::string> register_plugins(
    const AppContext& context, std::vector<std::string> argv, tandrel_shell::DesktopWindow* window,
    std::vector<std::string> start_urls, tandrel_shell::RestartEnvironment restart_carries) {
    auto registry = std::make_shared<tandrel_shell::PluginRegistry>();
    std::optional<std::vector<std::string>> current;
    // Without links this stays empty as an optional, which tells the plugin something different
    // from an empty list.
    if (!start_urls.empty()) current = std::move(start_urls);
    tandrel_shell::Plugin plugins[] = {
        tandrel_shell::updater_plugin({context.config->update_endpoint,
                                       context.config->update_pubkey,
                                       context.config->version,
                                       {}}),
        tandrel_shell::process_plugin(std::move(argv), std::move(restart_carries)),
        tandrel_shell::dialog_plugin(window),
        tandrel_shell::fs_plugin(),
        tandrel_shell::deep_link_plugin(std::move(current)),
        tandrel_shell::path_plugin(),
    };
    for (auto& plugin : plugins) {
        if (auto added = registry->add(std::move(plugin)); !added) {
            return std::unexpected(added.error());
        }
    }
    return registry;
}

// Delivers at most one link, the one that first_deep_link picks from the list; without one the
// backend is not called.
void forward_deep_links(Backend& backend, std::span<const std::string> urls) {
    if (auto url = tandrel_shell::first_deep_link(urls)) backend.deliver_deep_link(*url);
}

// The address a served page reaches the program at, once it is known; a restart carries it.
class ServedAddress {
  public:
    void set(tandrel_shell::ServeAddress address) {
        std::lock_guard lock(mutex_);
        address_ = std::move(address);
    }
    // Empty until set has been called, which run does only when serving; a restart from the window
    // therefore carries no address.
    std::vector<std::string> carried() const {
        std::lock_guard lock(mutex_);
        if (!address_) return {};
        return {tandrel_shell::resume_entry(*address_)};
    }

  private:
    mutable std::mutex mutex_;
    std::optional<tandrel_shell::ServeAddress> address_;
};

}  // namespace

int run(int argc, char** argv) {
    // Before any thread starts: it changes the environment.
    auto resumed = tandrel_shell::take_resume_address();
    auto options = parse_options(argc, argv);
    if (!options) return fail_running(options.error());
    // A carried address matters only to a served page, so without --serve the backend starts on
    // the port from the options.
    if (!options->serve) resumed.reset();

    // Every thread started from here on inherits the mask, so only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    if (options->serve) pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto context = build_context_on_big_stack();
    if (!context) return context.error();
    const tandrel_config::AppConfig& config = *context->config;

    // One window per user: a later launch hands its links to the running one and ends.
    std::unique_ptr<tandrel_shell::DesktopWindow> window;
    std::unique_ptr<tandrel_shell::InstanceChannel> instance;
    // Guarded by links_mutex, because the channel's callback below reads it. It is null until the
    // backend is up, and again once the end begins.
    Backend* backend_for_links = nullptr;
    std::mutex links_mutex;
    if (!options->serve) {
        auto claimed = tandrel_shell::InstanceChannel::claim_or_forward(
            tandrel_shell::default_instance_folder(), options->urls,
            [&](std::vector<std::string> urls) {
                std::lock_guard lock(links_mutex);
                if (backend_for_links) forward_deep_links(*backend_for_links, urls);
            });
        // The result has two layers: an error means that the claim itself failed, a null channel
        // that another instance took the links, and a channel that this process is now the one
        // running.
        if (!claimed) return fail_running(claimed.error());
        if (!*claimed) return 0;  // handed to the running instance
        instance = std::move(*claimed);
        auto opened = tandrel_shell::DesktopWindow::open(
            {config.window.title, config.window.width, config.window.height,
             std::getenv("TANDREL_PLC_SNAPSHOT")
                 ? std::optional<std::filesystem::path>(std::getenv("TANDREL_PLC_SNAPSHOT"))
                 : std::nullopt});
        if (!opened) return fail_running(opened.error());
        window = std::move(*opened);
        // With ec, an unreadable link gives an empty path instead of an exception. The outcome of
        // the registration is ignored: the program works without its url scheme.
        std::error_code ec;
        (void)tandrel_shell::register_url_scheme(
            config.url_scheme, std::filesystem::read_symlink("/proc/self/exe", ec));
    }

    // The plugins must exist before the backend, but the address is known only after it has
    // started. The restart callback therefore shares this holder and reads it when a restart
    // happens.
    auto served = std::make_shared<ServedAddress>();
    auto plugins =
        register_plugins(*context, std::vector<std::string>(argv, argv + argc), window.get(),
                         options->urls, [served] { return served->carried(); });
    if (!plugins) return fail_running(plugins.error());

    // May be called twice, so it copies the shared registry pointer instead of moving it away.
    auto start_backend = [&](std::uint16_t port, std::string token) {
        return Backend::start({port, context->assets, config.content_security_policy, *plugins},
                              std::move(token));
    };
    auto backend =
        resumed ? start_backend(resumed->port, resumed->token) : start_backend(options->port, {});
    if (!backend && resumed) {
        // The port was taken meanwhile: the page cannot follow, but the program still starts.
        backend = start_backend(options->port, {});
    }
    if (!backend) return fail_running(backend.error());
    // Taken from the backend, since the port and token may differ from those asked for, as when
    // the resumed port was taken.
    if (options->serve) served->set({(*backend)->port(), (*backend)->token()});
    fmt::print("{}\n", (*backend)->page_url());
    // Output to a pipe is buffered in full, and the program blocks soon after; without the flush,
    // a parent process waiting for the address would not see it.
    std::fflush(stdout);
    {
        std::lock_guard lock(links_mutex);
        backend_for_links = backend->get();
    }
    forward_deep_links(**backend, options->urls);

    if (window) {
        window->run((*backend)->page_url());
    } else {
        int signal = 0;
        // Works because both signals were blocked earlier: a blocked signal stays pending until
        // sigwait takes it, instead of ending the process.
        sigwait(&stop_signals, &signal);
    }
    // The orderly end below stops the local program; anything else still at work (a peer that
    // never answers) gets a moment to end, not more, whether the window closed or a signal came.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        // _Exit does not flush the stdio streams, so pending output is written first. If the
        // process ends within the 800 ms, this thread simply ends with it.
        std::fflush(nullptr);
        std::_Exit(0);
    }).detach();
    {
        std::lock_guard lock(links_mutex);
        // On return the backend is destroyed before the channel, whose callback would otherwise
        // still follow this pointer.
        backend_for_links = nullptr;
    }
    return 0;
}

}  // namespace tandrel_plc_lib
