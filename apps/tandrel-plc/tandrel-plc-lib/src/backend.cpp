#include "tandrel_plc_lib/backend.hpp"

#include "tandrel_plc_lib/ipc.hpp"

#include <http_client/http_client.hpp>
#include <tandrel_shell/access.hpp>

namespace tandrel_plc_lib {
namespace {

// Run-time states a page may fall behind by before the older ones waiting for it are dropped.
constexpr std::size_t state_coalesce_above = 1024;

// A command that ends abnormally fails that call alone; the program and its other commands go on.
template <typename Body>
CommandResult guarded(Body body) {
    try {
        return body();
    } catch (const std::exception& failure) {
        return std::unexpected(std::string("task failed: ") + failure.what());
    } catch (...) {
        return std::unexpected("task failed");
    }
}

}  // namespace

Backend::Backend() : state_(state::make_app_state()) {
    // Set up once, before any command thread runs; a failure here shows again, as the chat's own
    // error, when a chat builds its client.
    (void)http_client::HttpClient::set_up_library();
}

Backend::~Backend() {
    // Scans and continues end at once and for good, so that the commands the task pool
    // (destroyed next) lets finish include no endless program.
    state_.runtime.running->store(false);
    state_.runtime.interrupt->raise();
    // No new commands arrive.
    if (server_) server_->stop();
}

std::expected<std::unique_ptr<Backend>, std::string> Backend::start(BackendOptions options,
                                                                    std::string token) {
    std::unique_ptr<Backend> backend(new Backend());
    backend->plugins_ = std::move(options.plugins);
    backend->token_ = token.empty() ? tandrel_shell::make_token() : std::move(token);
    Backend* self = backend.get();
    auto server = tandrel_shell::LoopbackServer::start(
        {options.port, backend->token_, options.assets, std::move(options.content_security_policy)},
        {[self](tandrel_shell::SessionId session, std::string text) {
             self->on_message(session, std::move(text));
         },
         [self](tandrel_shell::SessionId) { self->on_page_connected(); }});
    if (!server) return std::unexpected(server.error());
    backend->server_ = std::move(*server);
    backend->events_ =
        EventEmitter([server = backend->server_](std::string_view event, std::string payload) {
            // Each of these carries a complete state, so a newer one makes a waiting one moot. A
            // state is replaced only far later than a watch list: while a page keeps up, each
            // cycle's watch list still reaches it with that cycle's state.
            std::string message = event_message(event, payload);
            if (event == "watch-update") {
                server->broadcast(std::move(message), std::string(event));
            } else if (event == "runtime-state") {
                server->broadcast(std::move(message), std::string(event), state_coalesce_above);
            } else {
                server->broadcast(std::move(message));
            }
        });
    return backend;
}

void Backend::on_message(tandrel_shell::SessionId session, std::string text) {
    // Runs on the transport's thread: a failure here (memory for a huge message, a thread for
    // its task) fails that message alone, never the program.
    try {
        handle_message(session, std::move(text));
    } catch (const std::exception& failure) {
        server_->send(session,
                      err_reply(nullptr, std::string("message not handled: ") + failure.what()));
    }
}

void Backend::handle_message(tandrel_shell::SessionId session, std::string text) {
    auto request = parse_request(text);
    if (!request) {
        server_->send(session, err_reply(request.error().id, request.error().message));
        return;
    }
    if (const Command* command = find_command(request->cmd)) {
        // A stop or a new run ends the scan or continue in progress as soon as it arrives, even
        // while it waits behind earlier commands of its page (such as that continue).
        const bool interrupts = command->interrupts == Interrupts::scan;
        if (interrupts) state_.runtime.interrupt->raise();
        auto resources = command_resources(request->cmd, request->args);
        ordered_.submit(
            session, resources, [this, session, interrupts, request = std::move(*request)] {
                CommandResult result =
                    guarded([&] { return dispatch(request.cmd, request.args, state_, events_); });
                if (interrupts) state_.runtime.interrupt->lower();
                reply(session, request.id, result);
            });
        return;
    }
    const tandrel_shell::PluginCommand* plugin = plugins_ ? plugins_->find(request->cmd) : nullptr;
    if (!plugin) {
        server_->send(session, err_reply(request->id, command_not_found(request->cmd)));
        return;
    }
    tasks_.spawn([this, session, plugin, request = std::move(*request)] {
        EventEmitter events = events_;
        reply(session, request.id, guarded([&] {
                  return (*plugin)(request.args,
                                   [events](std::string_view event, std::string payload) {
                                       events.emit_json(event, std::move(payload));
                                   });
              }));
    });
}

void Backend::reply(tandrel_shell::SessionId session, const json_io::Value& id,
                    const CommandResult& result) {
    // Writing a large result may itself run out of memory: the page still gets its answer.
    std::string text;
    try {
        text = result ? ok_reply(id, *result) : err_reply(id, result.error());
    } catch (const std::exception& failure) {
        text = err_reply(id, std::string("task failed: ") + failure.what());
    }
    server_->send(session, std::move(text));
}

void Backend::deliver_deep_link(std::string url) {
    std::lock_guard lock(pending_links_mutex_);
    if (server_->page_count() == 0) {
        pending_links_.push_back(std::move(url));
        return;
    }
    events_.emit("deep-link", json_io::Value(std::move(url)));
}

void Backend::on_page_connected() {
    std::lock_guard lock(pending_links_mutex_);
    for (std::string& url : pending_links_)
        events_.emit("deep-link", json_io::Value(std::move(url)));
    pending_links_.clear();
}

}  // namespace tandrel_plc_lib
