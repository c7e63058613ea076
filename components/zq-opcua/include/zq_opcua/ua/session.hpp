#pragma once
// A session on its own secure channel: created and activated by establish() (on a secured
// channel with the server's signature checked and our own given), then used for Read
// and Write, and kept alive by keep_alive() (token renewal, and a small Read whenever the session
// was idle for a third of its time-out, so that the server never lets it expire).
//
// Shared between its owner and the session task; every exchange holds the session's mutex.

#include "zq_opcua/ua/secure_channel.hpp"
#include "zq_opcua/ua/services.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zq_opcua::ua {

struct SessionSettings {
    ClientDescription client;
    std::string session_name = "Uaprobe Client Session";
    double requested_session_timeout_ms = 60'000;
    std::uint32_t requested_channel_lifetime_ms = 3'600'000;
    std::chrono::milliseconds request_timeout{10'000};
};

// How the session logs in: anonymously, or with a user name and password.
struct Login {
    std::optional<std::string> user_name;  // absent: anonymous
    std::string password;
};

class Session {
  public:
    // Without credentials the channel has security policy None.
    Session(std::string endpoint_url, EndpointDescription endpoint, Login login,
            SessionSettings settings, std::optional<ChannelCredentials> credentials = std::nullopt);

    // Opens the channel, creates and activates the session, all before the deadline.
    std::expected<void, UaError> establish(Deadline deadline);

    std::expected<std::vector<DataValue>, UaError> read(const ReadRequest& request);
    std::expected<std::vector<StatusCode>, UaError> write(const std::vector<WriteValue>& values);

    // Renews the channel token when due and reads the server state when the session was idle.
    std::expected<void, UaError> keep_alive();
    // How often keep_alive() should run.
    std::chrono::milliseconds keep_alive_interval() const;

    // The token id of the channel, which changes with every renewal.
    std::uint32_t channel_token_id() const;

  private:
    std::chrono::milliseconds interval() const;
    // One request and the results of its response, with the lock held; the time of use is
    // stamped. Nothing is sent without an active session.
    template <typename Result, typename Encode, typename Decode>
    std::expected<Result, UaError> call(Encode encode, Decode decode);
    std::expected<std::vector<DataValue>, UaError> read_locked(const ReadRequest& request);

    std::string endpoint_url_;
    EndpointDescription endpoint_;
    Login login_;
    SessionSettings settings_;
    std::optional<ChannelCredentials> credentials_;

    mutable std::mutex mutex_;
    std::optional<SecureChannel> channel_;
    NodeId authentication_token_;
    double session_timeout_ms_ = 0;
    Clock::time_point last_used_;
};

}  // namespace zq_opcua::ua
