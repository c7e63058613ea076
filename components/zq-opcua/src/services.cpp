/*
 * Translates the OPC UA service messages between structs and their binary form. Each encoder
 * begins with start_request, appends its own fields and gives up the bytes; each decoder passes a
 * small field reader to decode_response, which handles the type id, the header and failures in one
 * place. The format has no field names or tags, so fields must be written and read in exact order,
 * including those this client has no use for. Readers do not check each value but rely on ok()
 * after a run of reads.
 */
#include "zq_opcua/ua/services.hpp"

#include "zq_opcua/ua/binary_reader.hpp"
#include "zq_opcua/ua/binary_writer.hpp"

namespace zq_opcua::ua {
namespace {

// Writes the type id and the header that open each request, then returns the writer for the caller
// to append to. The authentication token is what names the session to the server.
BinaryWriter start_request(std::uint32_t type_id, const RequestHeader& header) {
    BinaryWriter out;
    out.type_id(type_id);
    out.node_id(header.authentication_token);
    out.date_time(header.timestamp);
    out.u32(header.request_handle);
    out.u32(0);         // return no diagnostics
    out.null_string();  // audit entry id
    out.u32(header.timeout_hint_ms);
    out.empty_extension_object();
    return out;
}

// Keeps three fields and reads past the rest, since the service's own fields start right after
// them. Errors are left for the caller to find through ok().
ResponseHeader read_response_header(BinaryReader& in) {
    ResponseHeader header;
    header.timestamp = in.date_time();
    header.request_handle = in.u32();
    header.service_result = in.status_code();
    in.skip_diagnostic_info();
    auto strings = in.array_length(4);
    for (std::size_t i = 0; i < strings && in.ok(); ++i) in.string();
    in.skip_extension_object();
    return header;
}

// Reads the type id and the response header; a ServiceFault or a Bad service result is the
// failure, as is a body of another type than `expected_type`.
template <typename Response, typename ReadFields>
std::expected<Response, StatusCode> decode_response(std::span<const std::uint8_t> body,
                                                    std::uint32_t expected_type,
                                                    ReadFields read_fields) {
    BinaryReader in(body);
    auto type = in.expanded_node_id();
    Response response;
    response.header = read_response_header(in);
    // Checked first, because after a failed read neither the type nor the service result means
    // anything.
    if (!in.ok()) return std::unexpected(status::bad_decoding_error);
    // Comes before the type check: a fault has a type of its own, and the other order would report
    // bad_unknown_response instead of the server's reason.
    if (response.header.service_result.is_bad())
        return std::unexpected(response.header.service_result);
    if (type != NodeId::numeric(0, expected_type))
        return std::unexpected(status::bad_unknown_response);
    read_fields(in, response);
    // Covers the service's own fields. Readers may have stored half-read elements by then, and
    // this check discards the whole response.
    if (!in.ok()) return std::unexpected(status::bad_decoding_error);
    return response;
}

// The count comes from the message, so the loop also ends at the first failed read; a count of a
// million in a short body stops when the bytes run out. The element that failed is still appended,
// and decode_response then rejects the response.
template <typename Element, typename ReadElement>
std::vector<Element> read_array(BinaryReader& in, ReadElement read_element) {
    std::vector<Element> elements;
    auto count = in.array_length();
    for (std::size_t i = 0; i < count && in.ok(); ++i) elements.push_back(read_element(in));
    return elements;
}

// Takes a plain function pointer, so the lambda passed in cannot capture anything.
void skip_array(BinaryReader& in, void (*skip_element)(BinaryReader&)) {
    auto count = in.array_length();
    for (std::size_t i = 0; i < count && in.ok(); ++i) skip_element(in);
}

void skip_diagnostic_infos(BinaryReader& in) {
    skip_array(in, [](BinaryReader& r) { r.skip_diagnostic_info(); });
}

UserTokenPolicy read_user_token_policy(BinaryReader& in) {
    UserTokenPolicy policy;
    policy.policy_id = in.string();
    // The number is cast without a check, so a token type this client has no name for passes
    // through and callers must expect it.
    policy.token_type = static_cast<UserTokenType>(in.u32());
    in.string();  // issued token type
    in.string();  // issuer endpoint URL
    policy.security_policy_uri = in.string();
    return policy;
}

// The unused values are read and dropped to bring the reader to the next field that is kept;
// leaving one out would shift everything after it.
EndpointDescription read_endpoint(BinaryReader& in) {
    EndpointDescription endpoint;
    endpoint.endpoint_url = in.string();
    in.string();                                          // server application URI
    in.string();                                          // product URI
    in.localized_text();                                  // application name
    in.u32();                                             // application type
    in.string();                                          // gateway server URI
    in.string();                                          // discovery profile URI
    skip_array(in, [](BinaryReader& r) { r.string(); });  // discovery URLs
    endpoint.server_certificate = in.byte_string();
    endpoint.security_mode = static_cast<MessageSecurityMode>(in.u32());
    endpoint.security_policy_uri = in.string();
    endpoint.user_identity_tokens = read_array<UserTokenPolicy>(in, read_user_token_policy);
    endpoint.transport_profile_uri = in.string();
    in.u8();  // security level
    return endpoint;
}

void write_empty_array(BinaryWriter& out) {
    out.i32(0);
}

void write_signature(BinaryWriter& out, const SignatureData& signature) {
    // No algorithm means no signature: both fields are written as null, not as empty values. A
    // default SignatureData therefore encodes as an absent signature.
    if (signature.algorithm.empty()) {
        out.null_string();
        out.null_byte_string();
        return;
    }
    out.string(signature.algorithm);
    out.byte_string(signature.signature);
}

}  // namespace

// The same request serves a first token and a renewal; request_type tells them apart. The
// requested lifetime is a wish, and the server answers with its own figure.
std::vector<std::uint8_t> encode_open_channel_request(const RequestHeader& header,
                                                      const OpenChannelRequest& request) {
    auto out = start_request(type_ids::open_channel_request, header);
    out.u32(0);  // client protocol version
    out.u32(static_cast<std::uint32_t>(request.request_type));
    out.u32(static_cast<std::uint32_t>(request.security_mode));
    out.byte_string(request.client_nonce);
    out.u32(request.requested_lifetime_ms);
    return out.take();
}

std::expected<OpenChannelResponse, StatusCode> decode_open_channel_response(
    std::span<const std::uint8_t> body) {
    return decode_response<OpenChannelResponse>(
        body, type_ids::open_channel_response, [](BinaryReader& in, OpenChannelResponse& response) {
            in.u32();  // server protocol version
            response.token.channel_id = in.u32();
            response.token.token_id = in.u32();
            response.token.created_at = in.date_time();
            // The lifetime the server grants, which decides when the channel renews its token.
            response.token.revised_lifetime_ms = in.u32();
            response.server_nonce = in.byte_string();
        });
}

std::vector<std::uint8_t> encode_close_channel_request(const RequestHeader& header) {
    return start_request(type_ids::close_channel_request, header).take();
}

std::vector<std::uint8_t> encode_get_endpoints_request(const RequestHeader& header,
                                                       std::string_view endpoint_url) {
    auto out = start_request(type_ids::get_endpoints_request, header);
    out.string(endpoint_url);
    // Empty lists set no filter, so the server may return endpoints for any profile.
    write_empty_array(out);  // locale ids
    write_empty_array(out);  // profile URIs
    return out.take();
}

std::expected<GetEndpointsResponse, StatusCode> decode_get_endpoints_response(
    std::span<const std::uint8_t> body) {
    return decode_response<GetEndpointsResponse>(
        body, type_ids::get_endpoints_response,
        [](BinaryReader& in, GetEndpointsResponse& response) {
            response.endpoints = read_array<EndpointDescription>(in, read_endpoint);
        });
}

std::vector<std::uint8_t> encode_create_session_request(const RequestHeader& header,
                                                        const CreateSessionRequest& request) {
    auto out = start_request(type_ids::create_session_request, header);
    out.string(request.client.application_uri);
    out.string(request.client.product_uri);
    out.localized_text({"", request.client.application_name});
    out.u32(1);              // application type Client
    out.null_string();       // gateway server URI
    out.null_string();       // discovery profile URI
    write_empty_array(out);  // discovery URLs
    out.null_string();       // server URI
    out.string(request.endpoint_url);
    out.string(request.session_name);
    out.byte_string(request.client_nonce);
    // Without a certificate the field is null rather than a byte string of length zero. The nonce
    // above is written as it is.
    if (request.client_certificate.empty())
        out.null_byte_string();
    else
        out.byte_string(request.client_certificate);
    out.f64(request.requested_session_timeout_ms);
    out.u32(request.max_response_message_size);
    return out.take();
}

std::expected<CreateSessionResponse, StatusCode> decode_create_session_response(
    std::span<const std::uint8_t> body) {
    return decode_response<CreateSessionResponse>(
        body, type_ids::create_session_response,
        [](BinaryReader& in, CreateSessionResponse& response) {
            response.session_id = in.node_id();
            response.authentication_token = in.node_id();
            response.revised_session_timeout_ms = in.f64();
            response.server_nonce = in.byte_string();
            response.server_certificate = in.byte_string();
            // The endpoints are decoded in full and dropped, because the server's signature lies
            // behind them and an entry has no length that could be jumped over.
            skip_array(in, [](BinaryReader& r) { read_endpoint(r); });
            skip_array(in, [](BinaryReader& r) {  // signed software certificates
                r.byte_string();
                r.byte_string();
            });
            response.server_signature.algorithm = in.string();
            response.server_signature.signature = in.byte_string();
            in.u32();  // max request message size
        });
}

// Sends the client's signature and then the identity. The token is built in a writer of its own,
// because an extension object wraps a finished body under the type id that tells the server how to
// read it.
std::vector<std::uint8_t> encode_activate_session_request(const RequestHeader& header,
                                                          const IdentityToken& identity,
                                                          const SignatureData& client_signature) {
    auto out = start_request(type_ids::activate_session_request, header);
    write_signature(out, client_signature);
    write_empty_array(out);  // client software certificates
    write_empty_array(out);  // locale ids
    BinaryWriter token;
    if (const auto* anonymous = std::get_if<AnonymousIdentity>(&identity)) {
        token.string(anonymous->policy_id);
        out.extension_object(type_ids::anonymous_identity_token, token.bytes());
    } else {
        // With two kinds of identity handled here, whatever is not anonymous is taken as a user
        // name; std::get throws if the variant holds something else.
        const auto& user = std::get<UserNameIdentity>(identity);
        token.string(user.policy_id);
        token.string(user.user_name);
        token.byte_string(user.password);
        // An empty algorithm is sent as null, which tells the server that the password bytes are
        // not encrypted. Encryption has to happen before this call, as the bytes are written
        // unchanged.
        if (user.encryption_algorithm.empty())
            token.null_string();
        else
            token.string(user.encryption_algorithm);
        out.extension_object(type_ids::user_name_identity_token, token.bytes());
    }
    // Neither of the two token kinds is signed, so this is written as an absent signature.
    write_signature(out, {});  // user token signature
    return out.take();
}

std::expected<ActivateSessionResponse, StatusCode> decode_activate_session_response(
    std::span<const std::uint8_t> body) {
    return decode_response<ActivateSessionResponse>(
        body, type_ids::activate_session_response,
        [](BinaryReader& in, ActivateSessionResponse& response) {
            response.server_nonce = in.byte_string();
            // The statuses belong to the client software certificates, not to the login; a refused
            // login arrives as a Bad service result in decode_response.
            response.results =
                read_array<StatusCode>(in, [](BinaryReader& r) { return r.status_code(); });
            skip_diagnostic_infos(in);
        });
}

std::vector<std::uint8_t> encode_read_request(const RequestHeader& header,
                                              const ReadRequest& request) {
    auto out = start_request(type_ids::read_request, header);
    out.f64(request.max_age_ms);
    out.u32(static_cast<std::uint32_t>(request.timestamps));
    out.i32(static_cast<std::int32_t>(request.nodes.size()));
    // Asks for the Value attribute of each node. The server answers in the order of this list, and
    // callers match results to nodes by position, so the order must be kept.
    for (const auto& node : request.nodes) {
        out.node_id(node);
        out.u32(attribute_value);
        out.null_string();  // index range
        // The default encoding is a qualified name made of namespace 0 and a null name, hence two
        // writes for one field.
        out.u16(0);         // data encoding: default
        out.null_string();
    }
    return out.take();
}

std::expected<ReadResponse, StatusCode> decode_read_response(std::span<const std::uint8_t> body) {
    return decode_response<ReadResponse>(
        body, type_ids::read_response, [](BinaryReader& in, ReadResponse& response) {
            // The number of results is not compared with the number of nodes asked for, so a
            // caller must check its index before using a result.
            response.results =
                read_array<DataValue>(in, [](BinaryReader& r) { return r.data_value(); });
            skip_diagnostic_infos(in);
        });
}

std::vector<std::uint8_t> encode_write_request(const RequestHeader& header,
                                               const std::vector<WriteValue>& values) {
    auto out = start_request(type_ids::write_request, header);
    out.i32(static_cast<std::int32_t>(values.size()));
    // Writes the Value attribute of each node in full, since the index range is null. The data
    // value goes last and decides by itself which optional parts, such as timestamps, are present.
    for (const auto& value : values) {
        out.node_id(value.node_id);
        out.u32(attribute_value);
        out.null_string();  // index range
        out.data_value(value.value);
    }
    return out.take();
}

std::expected<WriteResponse, StatusCode> decode_write_response(std::span<const std::uint8_t> body) {
    return decode_response<WriteResponse>(
        body, type_ids::write_response, [](BinaryReader& in, WriteResponse& response) {
            // One status per written value, in the order of the request. A Bad status here does
            // not make the decoding fail, so the caller has to look at each one.
            response.results =
                read_array<StatusCode>(in, [](BinaryReader& r) { return r.status_code(); });
            skip_diagnostic_infos(in);
        });
}

}  // namespace zq_opcua::ua
