#include "zq_opcua/ua/session.hpp"

#include <algorithm>
#include <random>

#include "zq_opcua/ua/identity.hpp"

namespace zq_opcua::ua {
namespace {

// Server_ServerStatus_State: a cheap node every server has, read to keep an idle session alive.
const NodeId server_state_node = NodeId::numeric(0, 2259);

ByteString random_nonce() {
    std::random_device device;
    ByteString nonce(32);
    std::generate(nonce.begin(), nonce.end(),
                  [&device] { return static_cast<std::uint8_t>(device()); });
    return nonce;
}

}  // namespace

Session::Session(std::string endpoint_url, EndpointDescription endpoint, Login login,
                 SessionSettings settings)
    : endpoint_url_(std::move(endpoint_url)),
      endpoint_(std::move(endpoint)),
      login_(std::move(login)),
      settings_(std::move(settings)) {}

std::expected<void, UaError> Session::establish(Deadline deadline) {
    std::lock_guard lock(mutex_);
    auto channel =
        SecureChannel::open(endpoint_url_, settings_.requested_channel_lifetime_ms, deadline);
    if (!channel) return std::unexpected(channel.error());

    CreateSessionRequest create;
    create.client = settings_.client;
    create.endpoint_url = endpoint_url_;
    create.session_name = settings_.session_name;
    create.client_nonce = random_nonce();
    create.requested_session_timeout_ms = settings_.requested_session_timeout_ms;
    auto reply = channel->exchange(
        encode_create_session_request(channel->next_header({}, deadline), create), deadline);
    if (!reply) return std::unexpected(reply.error());
    auto created = decode_create_session_response(*reply);
    if (!created) return std::unexpected(UaError{created.error(), {}});

    auto identity = make_identity_token(endpoint_, login_, created->server_nonce);
    if (!identity)
        return std::unexpected(UaError{status::bad_identity_token_invalid, identity.error()});
    auto header = channel->next_header(created->authentication_token, deadline);
    reply = channel->exchange(encode_activate_session_request(header, *identity), deadline);
    if (!reply) return std::unexpected(reply.error());
    auto activated = decode_activate_session_response(*reply);
    if (!activated) return std::unexpected(UaError{activated.error(), {}});

    channel_ = std::move(*channel);
    authentication_token_ = created->authentication_token;
    session_timeout_ms_ = created->revised_session_timeout_ms;
    last_used_ = Clock::now();
    return {};
}

template <typename Result, typename Encode, typename Decode>
std::expected<Result, UaError> Session::call(Encode encode, Decode decode) {
    if (!channel_) return std::unexpected(UaError{status::bad_not_connected, {}});
    auto deadline = Clock::now() + settings_.request_timeout;
    auto body = encode(channel_->next_header(authentication_token_, deadline));
    last_used_ = Clock::now();
    auto reply = channel_->exchange(body, deadline);
    if (!reply) return std::unexpected(reply.error());
    auto response = decode(*reply);
    if (!response) return std::unexpected(UaError{response.error(), {}});
    return std::move(response->results);
}

std::expected<std::vector<DataValue>, UaError> Session::read(const ReadRequest& request) {
    std::lock_guard lock(mutex_);
    return read_locked(request);
}

std::expected<std::vector<DataValue>, UaError> Session::read_locked(const ReadRequest& request) {
    return call<std::vector<DataValue>>(
        [&](const RequestHeader& header) { return encode_read_request(header, request); },
        decode_read_response);
}

std::expected<std::vector<StatusCode>, UaError> Session::write(
    const std::vector<WriteValue>& values) {
    std::lock_guard lock(mutex_);
    return call<std::vector<StatusCode>>(
        [&](const RequestHeader& header) { return encode_write_request(header, values); },
        decode_write_response);
}

std::expected<void, UaError> Session::keep_alive() {
    std::lock_guard lock(mutex_);
    if (!channel_) return std::unexpected(UaError{status::bad_not_connected, {}});
    auto now = Clock::now();
    if (channel_->renewal_due(now)) {
        if (auto renewed = channel_->renew(now + settings_.request_timeout); !renewed) {
            return std::unexpected(renewed.error());
        }
    }
    if (now - last_used_ < interval()) return {};
    ReadRequest request;
    request.nodes = {server_state_node};
    if (auto read = read_locked(request); !read) return std::unexpected(read.error());
    return {};
}

std::chrono::milliseconds Session::keep_alive_interval() const {
    std::lock_guard lock(mutex_);
    return interval();
}

std::chrono::milliseconds Session::interval() const {
    using std::chrono::milliseconds;
    // A third of the session time-out, and often enough to renew the token before it lapses.
    auto by_session = milliseconds(static_cast<long long>(session_timeout_ms_ / 3));
    auto by_token = milliseconds(channel_ ? channel_->token().revised_lifetime_ms / 8 : 0);
    return std::clamp(std::min(by_session, by_token), milliseconds(100), milliseconds(60'000));
}

std::uint32_t Session::channel_token_id() const {
    std::lock_guard lock(mutex_);
    return channel_ ? channel_->token().token_id : 0;
}

}  // namespace zq_opcua::ua
