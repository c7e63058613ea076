#pragma once
// The backend as one object: the application state, the commands of the dispatcher's table, the
// task pool and the loopback server that carries commands in and replies and events out.
// `run()` builds one; tests build their own on a free port.

#include "tandrel_plc_lib/command_order.hpp"
#include "tandrel_plc_lib/dispatcher.hpp"
#include "tandrel_plc_lib/events.hpp"
#include "tandrel_plc_lib/state.hpp"
#include "tandrel_plc_lib/task_pool.hpp"

#include <tandrel_shell/loopback_server.hpp>
#include <tandrel_shell/plugins.hpp>

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tandrel_plc_lib {

struct BackendOptions {
    std::uint16_t port = 0;
    std::span<const tandrel_shell::Asset> assets;
    std::string content_security_policy;
    std::shared_ptr<const tandrel_shell::PluginRegistry> plugins;  // may be null: none
};

class Backend {
  public:
    // `token`: of the page address; empty for a fresh one.
    static std::expected<std::unique_ptr<Backend>, std::string> start(BackendOptions options,
                                                                      std::string token = {});
    ~Backend();

    std::string page_url() const { return server_->page_url(); }
    std::uint16_t port() const { return server_->port(); }
    const std::string& token() const { return token_; }
    AppState& state() { return state_; }
    const EventEmitter& events() const { return events_; }

    // Emits "deep-link" with the URL, or keeps it until a page connects when none is connected
    // yet (a link that starts the program arrives before the page has loaded).
    void deliver_deep_link(std::string url);

  private:
    Backend();
    void on_message(tandrel_shell::SessionId session, std::string text);
    void handle_message(tandrel_shell::SessionId session, std::string text);
    void on_page_connected();
    void reply(tandrel_shell::SessionId session, const json_io::Value& id,
               const CommandResult& result);

    AppState state_;
    EventEmitter events_;
    std::shared_ptr<const tandrel_shell::PluginRegistry> plugins_;
    std::string token_;
    std::mutex pending_links_mutex_;
    std::vector<std::string> pending_links_;
    std::shared_ptr<tandrel_shell::LoopbackServer> server_;  // shared with every event emitter copy
    // Outlives the pool: the commands still running when the pool ends report to it.
    OrderedTasks ordered_{tasks_};
    TaskPool tasks_;  // last member: destroyed first, so running commands finish before the rest
};

}  // namespace tandrel_plc_lib
