/*
 * Plain structures with an encode and a decode function for each service, tied together by the
 * values that one response hands to the next request. A caller takes a RequestHeader from
 * SecureChannel::next_header(), encodes a body with it, passes that body to exchange() and gives
 * the answered body to the matching decoder. The order is channel, CreateSession, ActivateSession,
 * then Read and Write. CreateSession yields the authentication token for later headers and the
 * nonce for the identity token.
 */
#pragma once
// Requests and responses of the services this client uses, as message bodies: the binary-encoding
// id of the structure followed by its fields. Encoders are total; decoders check every length and
// answer the response's service result, or BadDecodingError, as their failure.

#include "zq_opcua/ua/builtin_types.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zq_opcua::ua {

// Binary-encoding ids of the structures (namespace 0).
namespace type_ids {
// A server may answer any request with this structure instead of the expected response, so a body
// can open with this id whatever was asked.
inline constexpr std::uint32_t service_fault = 397;
inline constexpr std::uint32_t get_endpoints_request = 428;
inline constexpr std::uint32_t get_endpoints_response = 431;
inline constexpr std::uint32_t open_channel_request = 446;
inline constexpr std::uint32_t open_channel_response = 449;
inline constexpr std::uint32_t close_channel_request = 452;
inline constexpr std::uint32_t create_session_request = 461;
inline constexpr std::uint32_t create_session_response = 464;
inline constexpr std::uint32_t activate_session_request = 467;
inline constexpr std::uint32_t activate_session_response = 470;
inline constexpr std::uint32_t read_request = 631;
inline constexpr std::uint32_t read_response = 634;
inline constexpr std::uint32_t write_request = 673;
inline constexpr std::uint32_t write_response = 676;
inline constexpr std::uint32_t anonymous_identity_token = 321;
inline constexpr std::uint32_t user_name_identity_token = 324;
}  // namespace type_ids

// The attribute that ReadRequest and WriteValue address, which is why neither has a field for it.
inline constexpr std::uint32_t attribute_value = 13;

struct RequestHeader {
    // Null until CreateSession has answered one; requests without a session, such as GetEndpoints,
    // go out with NodeId{}.
    NodeId authentication_token;
    DateTime timestamp;
    // Echoed in ResponseHeader::request_handle. It is separate from the request id in the chunk's
    // SequenceHeader.
    std::uint32_t request_handle = 0;
    // Advice to the server; the wait on this side is bounded by the deadline given to exchange().
    std::uint32_t timeout_hint_ms = 0;
};

struct ResponseHeader {
    DateTime timestamp;
    std::uint32_t request_handle = 0;
    // The outcome of the service as a whole. Read and Write also give a status per item, so Good
    // here can go with a Bad result for one node.
    StatusCode service_result;
};

// --- OpenSecureChannel / CloseSecureChannel

enum class ChannelRequestType : std::uint32_t { Issue = 0, Renew = 1 };

struct OpenChannelRequest {
    // Issue opens a new channel; Renew keeps the channel and replaces its token.
    ChannelRequestType request_type = ChannelRequestType::Issue;
    std::uint32_t requested_lifetime_ms = 0;
    MessageSecurityMode security_mode = MessageSecurityMode::None;
    // On a secured channel the keys are derived from this and the response's server_nonce, so each
    // renewal needs a fresh one.
    ByteString client_nonce;
};

struct ChannelToken {
    std::uint32_t channel_id = 0;
    // Changes with each renewal while channel_id stays; later chunks must carry the new one.
    std::uint32_t token_id = 0;
    DateTime created_at;
    // The server's decision, which may differ from the lifetime asked for, so renewal is timed by
    // it: 3'600'000 ms makes a renewal due after 2'700'000 ms.
    std::uint32_t revised_lifetime_ms = 0;
};

struct OpenChannelResponse {
    ResponseHeader header;
    ChannelToken token;
    ByteString server_nonce;
};

std::vector<std::uint8_t> encode_open_channel_request(const RequestHeader& header,
                                                      const OpenChannelRequest& request);
std::expected<OpenChannelResponse, StatusCode> decode_open_channel_response(
    std::span<const std::uint8_t> body);
std::vector<std::uint8_t> encode_close_channel_request(const RequestHeader& header);

// --- GetEndpoints

enum class UserTokenType : std::uint32_t {
    Anonymous = 0,
    UserName = 1,
    // A server can announce this type and IssuedToken, but IdentityToken has no alternative for
    // either.
    Certificate = 2,
    IssuedToken = 3
};

struct UserTokenPolicy {
    std::string policy_id;
    UserTokenType token_type = UserTokenType::Anonymous;
    std::string security_policy_uri;  // empty: the endpoint's policy applies
};

struct EndpointDescription {
    std::string endpoint_url;
    ByteString server_certificate;
    // Starts as Invalid, not None, so a description that was never filled in does not read as an
    // unsecured endpoint.
    MessageSecurityMode security_mode = MessageSecurityMode::Invalid;
    std::string security_policy_uri;
    std::vector<UserTokenPolicy> user_identity_tokens;
    // Tells binary TCP endpoints from those of other transports, which a server may list side by
    // side.
    std::string transport_profile_uri;
};

struct GetEndpointsResponse {
    ResponseHeader header;
    std::vector<EndpointDescription> endpoints;
};

std::vector<std::uint8_t> encode_get_endpoints_request(const RequestHeader& header,
                                                       std::string_view endpoint_url);
std::expected<GetEndpointsResponse, StatusCode> decode_get_endpoints_response(
    std::span<const std::uint8_t> body);

// --- CreateSession / ActivateSession

struct ClientDescription {
    // Servers may compare this with the URI in the client certificate on a secured channel, so the
    // two must agree.
    std::string application_uri;
    std::string product_uri;
    std::string application_name;
};

// A signature with the URI of its algorithm; empty when there is none.
struct SignatureData {
    std::string algorithm;
    ByteString signature;
};

struct CreateSessionRequest {
    ClientDescription client;
    std::string endpoint_url;
    std::string session_name;
    // The server signs the client certificate followed by this nonce; keep it until
    // server_signature has been checked.
    ByteString client_nonce;
    ByteString client_certificate;  // empty on channels without security
    double requested_session_timeout_ms = 0;
    // Zero sets no limit.
    std::uint32_t max_response_message_size = 0;
};

struct CreateSessionResponse {
    ResponseHeader header;
    NodeId session_id;
    // This one goes into later request headers; session_id merely names the session and is not
    // accepted in its place.
    NodeId authentication_token;
    // Keep-alive follows this value, not the requested one: at 60'000 ms a session idle for 20'000
    // ms is due a Read.
    double revised_session_timeout_ms = 0;
    // Input to the password encryption and to the client's signature in ActivateSession.
    ByteString server_nonce;
    ByteString server_certificate;
    SignatureData server_signature;
};

std::vector<std::uint8_t> encode_create_session_request(const RequestHeader& header,
                                                        const CreateSessionRequest& request);
std::expected<CreateSessionResponse, StatusCode> decode_create_session_response(
    std::span<const std::uint8_t> body);

// Even an anonymous login must name the policy_id of a UserTokenPolicy that the endpoint
// announced.
struct AnonymousIdentity {
    std::string policy_id;
};

struct UserNameIdentity {
    std::string policy_id;
    std::string user_name;
    ByteString password;               // encrypted as encryption_algorithm says
    std::string encryption_algorithm;  // URI of the asymmetric encryption algorithm
};

using IdentityToken = std::variant<AnonymousIdentity, UserNameIdentity>;

struct ActivateSessionResponse {
    ResponseHeader header;
    // Replaces the nonce from CreateSession for any further activation.
    ByteString server_nonce;
    // These concern the client's software certificates; whether the login succeeded is in
    // header.service_result.
    std::vector<StatusCode> results;
};

// The default empty signature fits a channel without security; a secured one needs a signature
// over the server certificate and server nonce.
std::vector<std::uint8_t> encode_activate_session_request(
    const RequestHeader& header, const IdentityToken& identity,
    const SignatureData& client_signature = {});
std::expected<ActivateSessionResponse, StatusCode> decode_activate_session_response(
    std::span<const std::uint8_t> body);

// --- Read / Write

enum class TimestampsToReturn : std::uint32_t { Source = 0, Server = 1, Both = 2, Neither = 3 };

struct ReadRequest {
    // Zero asks the server for a fresh value from the source instead of a cached one.
    double max_age_ms = 0;
    TimestampsToReturn timestamps = TimestampsToReturn::Both;
    std::vector<NodeId> nodes;  // attribute Value each
};

struct ReadResponse {
    ResponseHeader header;
    // One per requested node, in request order, since a result does not name its node. Each has a
    // status of its own.
    std::vector<DataValue> results;
};

std::vector<std::uint8_t> encode_read_request(const RequestHeader& header,
                                              const ReadRequest& request);
std::expected<ReadResponse, StatusCode> decode_read_response(std::span<const std::uint8_t> body);

struct WriteValue {
    NodeId node_id;
    DataValue value;  // of attribute Value
};

struct WriteResponse {
    ResponseHeader header;
    // One per WriteValue, in the same order; a refused write shows up here while service_result is
    // Good.
    std::vector<StatusCode> results;
};

std::vector<std::uint8_t> encode_write_request(const RequestHeader& header,
                                               const std::vector<WriteValue>& values);
std::expected<WriteResponse, StatusCode> decode_write_response(std::span<const std::uint8_t> body);

}  // namespace zq_opcua::ua
