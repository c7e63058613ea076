/*
 * Opens an OPC UA session over a secure channel and runs reads, writes and keep-alives through it.
 * establish() goes channel, CreateSession, signature checks, ActivateSession, and stores the
 * result in the members only at the end. After that, requests go through call(), which needs the
 * channel and authentication token left by establish(). The public methods take mutex_, so one
 * request at a time uses the channel, while the private helpers expect the lock to be held
 * already.
 */
#include "zq_opcua/ua/session.hpp"

#include "zq_opcua/ua/identity.hpp"

#include <algorithm>

namespace zq_opcua::ua {
namespace {

// Server_ServerStatus_State: a cheap node every server has, read to keep an idle session alive.
const NodeId server_state_node = NodeId::numeric(0, 2259);

// Used in both directions: the length of the nonce we send and the shortest one accepted from the
// server.
constexpr std::size_t session_nonce_length = 32;

// The order matters to the signatures: both sides sign the certificate bytes first and the nonce
// directly after them.
ByteString joined(Bytes a, Bytes b) {
    ByteString out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The server proves it holds its endpoint certificate's key by signing our certificate and nonce.
std::expected<void, UaError> check_server_signature(const ChannelCredentials& credentials,
                                                    const CreateSessionRequest& request,
                                                    const CreateSessionResponse& response) {
    const auto& policy = *credentials.policy;
    // An empty certificate is tolerated, because the signature below is verified with the
    // endpoint's key in either case. A certificate that is present must parse and match the
    // endpoint's DER bytes exactly.
    if (!response.server_certificate.empty()) {
        auto certificate = Certificate::parse(response.server_certificate);
        if (!certificate || certificate->der() != credentials.server_certificate.der()) {
            return std::unexpected(
                UaError{status::bad_certificate_invalid,
                        "the server's session certificate is not the one of its endpoint"});
        }
    }
    if (response.server_nonce.size() < session_nonce_length)
        return std::unexpected(
            UaError{status::bad_nonce_invalid, "the server's session nonce is too short"});
    // The signed data is rebuilt from the request as it was sent, so the caller must pass the same
    // CreateSessionRequest, nonce included. A different algorithm URI fails before any
    // verification is tried.
    if (response.server_signature.algorithm != policy.asymmetric_signature_uri ||
        !credentials.server_certificate.public_key().verify(
            policy.asymmetric_signature, joined(request.client_certificate, request.client_nonce),
            response.server_signature.signature)) {
        return std::unexpected(UaError{status::bad_application_signature_invalid,
                                       "the server's session signature does not match"});
    }
    return {};
}

// Ours: the server's certificate and nonce signed with our key.
std::expected<SignatureData, UaError> client_signature(const ChannelCredentials& credentials,
                                                       const CreateSessionResponse& response) {
    const auto& policy = *credentials.policy;
    // Signs the certificate bytes as the server sent them, and falls back to the endpoint's
    // certificate when the response carried none.
    Bytes certificate = response.server_certificate.empty()
                            ? Bytes(credentials.server_certificate.der())
                            : Bytes(response.server_certificate);
    auto signature = credentials.own_key.sign(policy.asymmetric_signature,
                                              joined(certificate, response.server_nonce));
    if (!signature)
        return std::unexpected(UaError{status::bad_security_checks_failed, signature.error()});
    return SignatureData{std::string(policy.asymmetric_signature_uri), std::move(*signature)};
}

}  // namespace

// Only stores the configuration; nothing touches the network until establish(). Without
// credentials the signature steps there are skipped.
Session::Session(std::string endpoint_url, EndpointDescription endpoint, Login login,
                 SessionSettings settings, std::optional<ChannelCredentials> credentials)
    : endpoint_url_(std::move(endpoint_url)),
      endpoint_(std::move(endpoint)),
      login_(std::move(login)),
      settings_(std::move(settings)),
      credentials_(std::move(credentials)) {}

// Holds mutex_ through the whole handshake, so other calls wait until it ends. Any failing step
// returns early with channel_, the token and the time-out unchanged, and one deadline covers all
// the exchanges together.
std::expected<void, UaError> Session::establish(Deadline deadline) {
    std::lock_guard lock(mutex_);
    auto channel = SecureChannel::open(endpoint_url_, settings_.requested_channel_lifetime_ms,
                                       deadline, ChannelSecurity(credentials_));
    if (!channel) return std::unexpected(channel.error());

    CreateSessionRequest create;
    create.client = settings_.client;
    create.endpoint_url = endpoint_url_;
    create.session_name = settings_.session_name;
    // A fresh nonce for each attempt; the server's signature must cover it, so an answer recorded
    // from an earlier session does not verify.
    create.client_nonce = random_bytes(session_nonce_length);
    if (credentials_) create.client_certificate = credentials_->own_certificate;
    create.requested_session_timeout_ms = settings_.requested_session_timeout_ms;
    // The authentication token is empty here because the server hands it out in this very
    // response.
    auto reply = channel->exchange(
        encode_create_session_request(channel->next_header({}, deadline), create), deadline);
    if (!reply) return std::unexpected(reply.error());
    auto created = decode_create_session_response(*reply);
    if (!created) return std::unexpected(UaError{created.error(), {}});
    // Stays default-constructed without credentials and is sent like that in ActivateSession.
    SignatureData signature;
    if (credentials_) {
        // This check comes before the identity token is built and sent, so a server that fails it
        // never receives the login.
        if (auto checked = check_server_signature(*credentials_, create, *created); !checked)
            return std::unexpected(checked.error());
        auto ours = client_signature(*credentials_, *created);
        if (!ours) return std::unexpected(ours.error());
        signature = std::move(*ours);
    }

    // The token is made with the nonce from this response, so it belongs to this session and must
    // be rebuilt for another one.
    auto identity = make_identity_token(endpoint_, login_, created->server_nonce);
    if (!identity)
        return std::unexpected(UaError{status::bad_identity_token_invalid, identity.error()});
    auto header = channel->next_header(created->authentication_token, deadline);
    reply =
        channel->exchange(encode_activate_session_request(header, *identity, signature), deadline);
    if (!reply) return std::unexpected(reply.error());
    auto activated = decode_activate_session_response(*reply);
    if (!activated) return std::unexpected(UaError{activated.error(), {}});

    // Commit point: the session is activated, so the channel, its token and the revised time-out
    // can be stored together for call() and interval().
    channel_ = std::move(*channel);
    authentication_token_ = created->authentication_token;
    session_timeout_ms_ = created->revised_session_timeout_ms;
    last_used_ = Clock::now();
    return {};
}

// Shared request path: encode receives a ready header and returns the body, decode turns the reply
// into a response whose results member is handed back. The caller must hold mutex_. Transport
// errors pass through unchanged, while a decoding error is wrapped with an empty message.
template <typename Result, typename Encode, typename Decode>
std::expected<Result, UaError> Session::call(Encode encode, Decode decode) {
    if (!channel_) return std::unexpected(UaError{status::bad_not_connected, {}});
    auto deadline = Clock::now() + settings_.request_timeout;
    auto body = encode(channel_->next_header(authentication_token_, deadline));
    // Taken before the exchange, so idle time counts from sending and a slow reply does not
    // postpone the next keep-alive.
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

// Split from read() so that keep_alive() can issue a read while it already holds mutex_.
std::expected<std::vector<DataValue>, UaError> Session::read_locked(const ReadRequest& request) {
    return call<std::vector<DataValue>>(
        [&](const RequestHeader& header) { return encode_read_request(header, request); },
        decode_read_response);
}

// Success here means that the exchange worked; the returned status codes still tell how the
// individual writes went.
std::expected<std::vector<StatusCode>, UaError> Session::write(
    const std::vector<WriteValue>& values) {
    std::lock_guard lock(mutex_);
    return call<std::vector<StatusCode>>(
        [&](const RequestHeader& header) { return encode_write_request(header, values); },
        decode_write_response);
}

// Does two separate jobs: renews the channel token when due, then reads a node if the session has
// been idle. Either failure is returned to the caller, and no reconnect is tried here.
std::expected<void, UaError> Session::keep_alive() {
    std::lock_guard lock(mutex_);
    if (!channel_) return std::unexpected(UaError{status::bad_not_connected, {}});
    auto now = Clock::now();
    // Checked before the idle test, because ordinary requests update last_used_ but do not renew
    // the token; a busy session would otherwise return early and let it lapse.
    if (channel_->renewal_due(now)) {
        if (auto renewed = channel_->renew(now + settings_.request_timeout); !renewed) {
            return std::unexpected(renewed.error());
        }
    }
    // With an interval of 20 s and a request sent 5 s ago, that request already kept the session
    // alive and no read is needed.
    if (now - last_used_ < interval()) return {};
    ReadRequest request;
    request.nodes = {server_state_node};
    // Only the success of the exchange counts; the value and status of the node are not looked at.
    if (auto read = read_locked(request); !read) return std::unexpected(read.error());
    return {};
}

std::chrono::milliseconds Session::keep_alive_interval() const {
    std::lock_guard lock(mutex_);
    return interval();
}

// Needs mutex_ held. A session time-out of 120,000 ms gives 40,000 and a token lifetime of
// 3,600,000 ms gives 450,000, so the result is 40,000 ms. A time-out of 1,200,000 ms gives
// 400,000, which the clamp cuts to 60,000.
std::chrono::milliseconds Session::interval() const {
    using std::chrono::milliseconds;
    // A third of the session time-out, and often enough to renew the token before it lapses.
    auto by_session = milliseconds(static_cast<long long>(session_timeout_ms_ / 3));
    // Zero without a channel, which the clamp below raises to 100 ms, so a waiting loop never
    // spins.
    auto by_token = milliseconds(channel_ ? channel_->token().revised_lifetime_ms / 8 : 0);
    return std::clamp(std::min(by_session, by_token), milliseconds(100), milliseconds(60'000));
}

// Returns 0 when there is no channel.
std::uint32_t Session::channel_token_id() const {
    std::lock_guard lock(mutex_);
    return channel_ ? channel_->token().token_id : 0;
}

}  // namespace zq_opcua::ua
