/*
 * Carries messages from the page to the command handlers and sends back replies and broadcast
 * events. A message is parsed and its command name checked inside the server's callback; a known
 * command then runs as a pool task on the shared application state. Handlers raise events through
 * an emitter tied to the same server.
 */
#include "tandrel_plc_lib/backend.hpp"

#include "tandrel_plc_lib/ipc.hpp"

#include <tandrel_shell/access.hpp>

namespace tandrel_plc_lib {

Backend::Backend() : state_(state::make_app_state()) { register_commands(dispatcher_); }

Backend::~Backend() {
    // No new commands arrive; the task pool (destroyed next) lets running ones finish.
    if (server_) server_->stop();
}

std::expected<std::unique_ptr<Backend>, std::string> Backend::start(BackendOptions options) {
    std::unique_ptr<Backend> backend(new Backend());
    // The callback keeps this raw pointer. The Backend lives on the heap, so its address stays the
    // same when the owning pointer is returned.
    Backend* self = backend.get();
    auto server = tandrel_shell::LoopbackServer::start(
        {options.port, tandrel_shell::make_token(), options.assets,
         std::move(options.content_security_policy)},
        {[self](tandrel_shell::SessionId session, std::string text) {
             self->on_message(session, std::move(text));
         },
         {}});
    if (!server) return std::unexpected(server.error());
    backend->server_ = std::move(*server);
    backend->events_ = EventEmitter([server = backend->server_](std::string_view event,
                                                                std::string payload) {
        server->broadcast(event_message(event, payload), event == "watch-update");
    });
    return backend;
}

void Backend::on_message(tandrel_shell::SessionId session, std::string text) {
    auto request = parse_request(text);
    if (!request) {
        server_->send(session, err_reply(request.error().id, request.error().message));
        return;
    }
    if (!dispatcher_.knows(request->cmd)) {
        server_->send(session, err_reply(request->id, command_not_found(request->cmd)));
        return;
    }
    // The request moves into the task because this call may return before the task runs. Replies
    // can leave in another order than the requests came, so the id pairs them.
    tasks_.spawn([this, session, request = std::move(*request)] {
        CommandResult result = dispatcher_.call(request.cmd, request.args, state_, events_);
        server_->send(session, result ? ok_reply(request.id, *result)
                                      : err_reply(request.id, result.error()));
    });
}

}  // namespace tandrel_plc_lib
