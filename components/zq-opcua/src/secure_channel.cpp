/*
 * Carries OPC UA requests and replies over one TCP connection as sealed chunks. open connects,
 * exchanges Hello and Acknowledge, then asks for a security token; after that exchange sends a
 * body and waits for its reply, while renewal_due and renew replace the token in time. Both
 * directions rest on shared counters for requests and sequence numbers, so calls have to run one
 * after another. A transport, protocol or security failure passes through broken, after which send
 * refuses further work and a new channel must be opened.
 */
#include "zq_opcua/ua/secure_channel.hpp"

#include "zq_opcua/ua/binary_reader.hpp"
#include "zq_opcua/ua/endpoint_url.hpp"

#include <algorithm>

namespace zq_opcua::ua {
namespace {

using zq_protocol::ProtocolError;
using zq_protocol::ProtocolErrorKind;

// The Hello announces these limits, and read_chunk and receive enforce the same object on what
// arrives, so the two cannot drift apart.
const TransportLimits our_limits{};

constexpr std::uint32_t minimum_buffer_size = 8192;

// Sequence numbers wrap to a small number once they pass this one.
constexpr std::uint32_t sequence_wrap_limit = 0xFFFF'FFFFu - 1024;

std::uint32_t hint_ms(Deadline deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already past would give zero or less, and a hint of 0 means "no timeout" in OPC
    // UA, so the lowest value is 1. The upper bound keeps the cast to 32 bits from wrapping.
    return static_cast<std::uint32_t>(std::clamp<long long>(left, 1, 0xFFFF'FFFF));
}

}  // namespace

// One deadline covers the TCP connect, the handshake and the token request together. The handshake
// comes first because it settles the buffer sizes. On a failure the local channel is destroyed
// along with the stream it took over.
std::expected<SecureChannel, UaError> SecureChannel::open(const std::string& endpoint_url,
                                                          std::uint32_t requested_lifetime_ms,
                                                          Deadline deadline,
                                                          ChannelSecurity security) {
    auto address = parse_endpoint_url(endpoint_url);
    if (!address)
        return std::unexpected(UaError{status::bad_tcp_endpoint_url_invalid, address.error()});
    auto stream = zq_protocol::tcp::TcpStream::connect(address->host, address->port, deadline);
    if (!stream) {
        auto status = stream.error().kind == ProtocolErrorKind::Timeout ? status::bad_timeout
                                                                        : status::bad_not_connected;
        return std::unexpected(UaError{status, stream.error().to_string()});
    }
    SecureChannel channel(std::move(*stream), std::move(security));
    channel.requested_lifetime_ms_ = requested_lifetime_ms;
    if (auto done = channel.handshake(endpoint_url, deadline); !done)
        return std::unexpected(done.error());
    if (auto done = channel.open_channel(ChannelRequestType::Issue, deadline); !done) {
        return std::unexpected(done.error());
    }
    return channel;
}

// Each call uses up a new request handle. Requests about the channel itself pass an empty NodeId,
// as they belong to no session.
RequestHeader SecureChannel::next_header(const NodeId& authentication_token, Deadline deadline) {
    RequestHeader header;
    header.authentication_token = authentication_token;
    header.timestamp = DateTime::now();
    header.request_handle = ++request_handle_;
    header.timeout_hint_ms = hint_ms(deadline);
    return header;
}

std::expected<std::vector<std::uint8_t>, UaError> SecureChannel::exchange(
    std::span<const std::uint8_t> body, Deadline deadline) {
    // The id links the request to its reply: send stamps it on each chunk, and receive ignores
    // chunks that carry another one.
    auto request_id = ++request_id_;
    if (auto sent = send(MessageKind::Message, body, request_id, deadline); !sent) {
        return std::unexpected(sent.error());
    }
    return receive(MessageKind::Message, request_id, deadline);
}

bool SecureChannel::renewal_due(Clock::time_point now) const {
    // Due after three quarters of the lifetime the server granted, which leaves the last quarter
    // for the renewal. With 3600000 ms that is 2700000 ms, or 45 minutes, after the token arrived.
    return now >= token_issued_at_ + std::chrono::milliseconds(token_.revised_lifetime_ms) * 3 / 4;
}

std::expected<void, UaError> SecureChannel::renew(Deadline deadline) {
    return open_channel(ChannelRequestType::Renew, deadline);
}

void SecureChannel::close(Deadline deadline) {
    // A broken channel can send nothing more, so the farewell message is skipped and just the
    // stream is shut down. Failures to send are ignored because the channel ends either way, and
    // setting broken_ makes later sends fail.
    if (!broken_) {
        auto header = next_header(NodeId{}, deadline);
        (void)send(MessageKind::CloseChannel, encode_close_channel_request(header), ++request_id_,
                   deadline);
    }
    (void)stream_.shutdown();
    broken_ = true;
}

std::expected<void, UaError> SecureChannel::handshake(const std::string& endpoint_url,
                                                      Deadline deadline) {
    // Hello and Acknowledge travel as plain chunks, without the sealing and sequence numbers of
    // later messages, which is why this method writes and reads them directly.
    auto hello = encode_hello(our_limits, endpoint_url);
    if (auto sent = stream_.write_all(hello, deadline); !sent) {
        return std::unexpected(transport_failure(sent.error()));
    }
    auto chunk = read_chunk(deadline);
    if (!chunk) return std::unexpected(chunk.error());
    auto& [header, bytes] = *chunk;
    if (header.kind == MessageKind::Error) return std::unexpected(server_error(bytes));
    if (header.kind != MessageKind::Acknowledge) {
        return std::unexpected(
            broken({status::bad_tcp_message_type_invalid, "expected Acknowledge"}));
    }
    auto limits = decode_acknowledge(std::span(bytes).subspan(chunk_header_size));
    if (!limits) return std::unexpected(broken({limits.error(), "malformed Acknowledge"}));
    // Every peer must take chunks of 8192 bytes; a smaller buffer leaves no room for a body.
    if (limits->receive_buffer_size < minimum_buffer_size) {
        return std::unexpected(broken(
            {status::bad_tcp_message_too_large, "the server's receive buffer is too small"}));
    }
    // send reads these limits to size its chunks, so they must be in place before the first
    // ordinary message.
    server_limits_ = *limits;
    return {};
}

// Serves both the first token and its renewal. The order matters: the reply is fully checked
// before the new keys and token replace the old ones.
std::expected<void, UaError> SecureChannel::open_channel(ChannelRequestType type,
                                                         Deadline deadline) {
    auto header = next_header(NodeId{}, deadline);
    auto mode = security_.secured() ? security_.credentials()->mode : MessageSecurityMode::None;
    auto client_nonce = security_.new_nonce();
    auto body =
        encode_open_channel_request(header, {type, requested_lifetime_ms_, mode, client_nonce});
    auto request_id = ++request_id_;
    if (auto sent = send(MessageKind::OpenChannel, body, request_id, deadline); !sent) {
        return std::unexpected(sent.error());
    }
    auto reply = receive(MessageKind::OpenChannel, request_id, deadline);
    if (!reply) return std::unexpected(reply.error());
    auto response = decode_open_channel_response(*reply);
    if (!response) return std::unexpected(broken({response.error(), {}}));
    // A renewal changes the token but must stay on the same channel. The first request has no
    // earlier id to compare with.
    if (type == ChannelRequestType::Renew && response->token.channel_id != token_.channel_id) {
        return std::unexpected(
            broken({status::bad_secure_channel_id_invalid, "renewal changed the channel id"}));
    }
    // Both nonces feed the key derivation, so a server nonce of another length than the policy
    // sets is refused.
    if (response->server_nonce.size() != security_.nonce_length()) {
        return std::unexpected(
            broken({status::bad_nonce_invalid, "the server's nonce has the wrong length"}));
    }
    security_.install_token(response->token.token_id, client_nonce, response->server_nonce);
    token_ = response->token;
    // Measured with the local clock at arrival, not the server's creation time, so a difference
    // between the two clocks does not shift the renewal.
    token_issued_at_ = Clock::now();
    return {};
}

std::expected<void, UaError> SecureChannel::send(MessageKind kind,
                                                 std::span<const std::uint8_t> body,
                                                 std::uint32_t request_id, Deadline deadline) {
    if (broken_) return std::unexpected(UaError{status::bad_connection_closed, {}});
    auto write = [&](const std::vector<std::uint8_t>& chunk) -> std::expected<void, UaError> {
        if (auto sent = stream_.write_all(chunk, deadline); !sent) {
            return std::unexpected(transport_failure(sent.error()));
        }
        return {};
    };
    // Each chunk takes the next sequence number, while the chunks of one message share the request
    // id. A failure after this point breaks the channel, so a number used up without being sent
    // does no harm.
    auto seal = [&](char chunk_type, std::span<const std::uint8_t> part) {
        return security_.seal(kind, chunk_type, token_.channel_id, token_.token_id,
                              {++sequence_number_, request_id}, part);
    };
    // This message goes out as a single final chunk and is not split.
    if (kind == MessageKind::OpenChannel) {
        auto chunk = seal('F', body);
        if (!chunk) return std::unexpected(broken(chunk.error()));
        return write(*chunk);
    }
    // Chunks of at most the smaller of our send buffer and the server's receive buffer.
    std::size_t buffer = std::min(our_limits.send_buffer_size, server_limits_.receive_buffer_size);
    std::size_t room = security_.max_body(kind, buffer);
    std::size_t offset = 0;
    // Marks each chunk but the last with 'C' and the last with 'F'. With room for 8000 bytes, a
    // body of 20000 goes out as 8000, 8000 and 4000. The test at the end lets an empty body still
    // produce its one final chunk.
    do {
        auto size = std::min(room, body.size() - offset);
        bool last = offset + size == body.size();
        auto chunk = seal(last ? 'F' : 'C', body.subspan(offset, size));
        if (!chunk) return std::unexpected(broken(chunk.error()));
        offset += size;
        if (auto sent = write(*chunk); !sent) return sent;
    } while (offset < body.size());
    return {};
}

// Collects chunks until the final one for this request arrives. Chunks of other requests are
// dropped, but only after they were opened and their sequence number was counted; skipping them
// earlier would make the next chunk look out of sequence.
std::expected<std::vector<std::uint8_t>, UaError> SecureChannel::receive(MessageKind kind,
                                                                         std::uint32_t request_id,
                                                                         Deadline deadline) {
    std::vector<std::uint8_t> body;
    for (;;) {
        auto chunk = read_chunk(deadline);
        if (!chunk) return std::unexpected(chunk.error());
        auto& [header, bytes] = *chunk;
        if (header.kind == MessageKind::Error) return std::unexpected(server_error(bytes));
        if (header.kind != kind) {
            return std::unexpected(
                broken({status::bad_tcp_message_type_invalid, "unexpected message type"}));
        }
        auto secure = security_.open(kind, bytes);
        if (!secure) return std::unexpected(broken(secure.error()));
        // The channel id is not compared for an open reply, because the first such reply is what
        // brings the id.
        if (kind != MessageKind::OpenChannel && secure->header.channel_id != token_.channel_id) {
            return std::unexpected(
                broken({status::bad_secure_channel_id_invalid, "reply on another channel"}));
        }
        if (!in_sequence(secure->sequence.sequence_number)) {
            return std::unexpected(broken({status::bad_sequence_number_invalid,
                                           "a chunk out of sequence (replayed or lost)"}));
        }
        if (secure->sequence.request_id != request_id) continue;  // a reply nobody waits for
        if (header.chunk_type == 'A') {
            auto error = decode_error(secure->body);
            return std::unexpected(broken({error ? error->status : status::bad_decoding_error,
                                           "the server aborted the response"}));
        }
        // Checked before appending, so the collected body never grows past the limit announced to
        // the server, however many chunks follow.
        if (body.size() + secure->body.size() > our_limits.max_message_size) {
            return std::unexpected(
                broken({status::bad_tcp_message_too_large, "response too large"}));
        }
        body.insert(body.end(), secure->body.begin(), secure->body.end());
        if (header.chunk_type == 'F') return body;
    }
}

std::expected<std::pair<ChunkHeader, std::vector<std::uint8_t>>, UaError> SecureChannel::read_chunk(
    Deadline deadline) {
    std::array<std::uint8_t, chunk_header_size> head{};
    if (auto got = stream_.read_exact(head, deadline); !got) {
        return std::unexpected(transport_failure(got.error()));
    }
    auto header = decode_chunk_header(head);
    if (!header) return std::unexpected(broken({header.error(), "malformed chunk header"}));
    // The size comes from the peer, so it is checked before memory is reserved for it.
    if (header->size > our_limits.receive_buffer_size) {
        return std::unexpected(
            broken({status::bad_tcp_message_too_large, "chunk larger than our buffer"}));
    }
    std::vector<std::uint8_t> bytes(header->size);
    // The size counts the header too. The header bytes are copied back in front so that the chunk
    // can be opened as a whole, and the second read fetches just the rest.
    std::copy(head.begin(), head.end(), bytes.begin());
    if (auto got = stream_.read_exact(std::span(bytes).subspan(chunk_header_size), deadline);
        !got) {
        return std::unexpected(transport_failure(got.error()));
    }
    return std::pair{*header, std::move(bytes)};
}

// The first number seen sets the start. After 7 the next must be 8; after 4294967000, which lies
// past the wrap limit of 4294966271, any number below 1024 is accepted as well. The number is
// stored even when it is refused, as the caller then breaks the channel.
bool SecureChannel::in_sequence(std::uint32_t sequence_number) {
    auto last = received_sequence_;
    received_sequence_ = sequence_number;
    if (!last) return true;
    return sequence_number == *last + 1 || (*last > sequence_wrap_limit && sequence_number < 1024);
}

// An Error message from the server ends the connection, so even a readable one marks the channel
// broken.
UaError SecureChannel::server_error(std::span<const std::uint8_t> chunk) {
    auto error = decode_error(chunk.subspan(chunk_header_size));
    if (!error) return broken({error.error(), "malformed Error message"});
    return broken({error->status, fmt::format("{}: {}", error->status, error->reason)});
}

// Passes the error through unchanged, so a return statement can mark the channel and report in one
// step.
UaError SecureChannel::broken(UaError error) {
    broken_ = true;
    return error;
}

// A timeout breaks the channel too: part of a chunk may already have been sent or read, and the
// stream could not be picked up at a chunk boundary again.
UaError SecureChannel::transport_failure(const ProtocolError& error) {
    auto status = error.kind == ProtocolErrorKind::Timeout ? status::bad_timeout
                                                           : status::bad_connection_closed;
    return broken({status, error.to_string()});
}

}  // namespace zq_opcua::ua
