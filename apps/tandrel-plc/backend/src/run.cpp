#include "tandrel_plc_lib/run.hpp"

#include "tandrel_plc_lib/backend.hpp"

#include <tandrel_shell/assets.hpp>

#include <fmt/format.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string_view>

namespace tandrel_plc_lib {
namespace {

constexpr int start_up_failed = 101;
constexpr std::size_t context_stack_bytes = 8u << 20;

struct Options {
    bool serve = false;
    std::uint16_t port = 0;
};

std::expected<Options, std::string> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--serve") {
            options.serve = true;
        } else if (arg == "--port" && i + 1 < argc) {
            std::string_view text = argv[++i];
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), options.port);
            if (ec != std::errc() || end != text.data() + text.size()) {
                return std::unexpected(fmt::format("invalid port: {}", text));
            }
        } else {
            return std::unexpected(fmt::format("unknown option: {}", arg));
        }
    }
    return options;
}

// What the shell needs before it can serve: the interface files and the page's policy.
struct AppContext {
    std::span<const tandrel_shell::Asset> assets;
    std::string content_security_policy;
};

// Scripts only from our own files; inline styles for the editors; connections only back to us.
constexpr std::string_view page_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";

std::expected<AppContext, std::string> build_context() {
    AppContext context{tandrel_shell::embedded_assets(), std::string(page_policy)};
    if (!tandrel_shell::find_asset(context.assets, "/index.html")) {
        return std::unexpected("no index.html among the interface files");
    }
    return context;
}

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
    int rc = pthread_create(&thread, &attr, &build_context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        fmt::print(stderr, "unable to create thread with 8MiB stack: {}\n", std::strerror(rc));
        return std::unexpected(start_up_failed);
    }
    pthread_setname_np(thread, "app-context");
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

}  // namespace

int run(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) return fail_running(options.error());

    // Every thread started from here on inherits the mask, so only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto context = build_context_on_big_stack();
    if (!context) return context.error();

    if (!options->serve) {
        // The desktop window is not part of this build; a page in a browser serves instead.
        return fail_running("no desktop window in this build; start with --serve");
    }

    auto backend = Backend::start(
        {options->port, context->assets, std::move(context->content_security_policy)});
    if (!backend) return fail_running(backend.error());
    fmt::print("{}\n", (*backend)->page_url());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop_signals, &signal);
    return 0;
}

}  // namespace tandrel_plc_lib
