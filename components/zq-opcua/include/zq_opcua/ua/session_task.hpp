#pragma once
// The session's event loop, on a thread of its own: it establishes the session, reports the
// outcome once, then keeps the session alive until it is stopped or the connection fails.
// Destroying the task stops it; a keep-alive exchange in flight ends by its own time-out.

#include "zq_opcua/ua/session.hpp"

#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace zq_opcua::ua {

class SessionTask {
  public:
    // Starts the loop; establishing the session must end by `deadline`.
    SessionTask(std::shared_ptr<Session> session, Deadline deadline);

    // The outcome of establishing the session, or nothing when it is still under way at `until`.
    std::optional<std::expected<void, UaError>> wait_for_connection(Deadline until);

  private:
    std::future<std::expected<void, UaError>> connected_;
    std::jthread thread_;
};

}  // namespace zq_opcua::ua
