#pragma once
// Message framing of OPC UA over TCP: the connection handshake (Hello, Acknowledge, Error) and
// the chunks of the secure channel (OpenSecureChannel, Message, CloseSecureChannel), each one
// chunk of at most the negotiated buffer size: plain ones for security policy None, and the
// clear headers and the padding of signed and encrypted ones.

#include "zq_opcua/ua/builtin_types.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace zq_opcua::ua {

inline constexpr std::size_t chunk_header_size = 8;
inline constexpr std::string_view security_policy_none_uri =
    "http://opcfoundation.org/UA/SecurityPolicy#None";

enum class MessageKind { Hello, Acknowledge, Error, OpenChannel, Message, CloseChannel };

// The eight bytes that open every chunk: the kind, 'F' (final), 'C' (continued) or 'A' (aborted),
// and the size of the whole chunk.
struct ChunkHeader {
    MessageKind kind = MessageKind::Message;
    char chunk_type = 'F';
    std::uint32_t size = 0;
};

std::expected<ChunkHeader, StatusCode> decode_chunk_header(std::span<const std::uint8_t> bytes);

struct TransportLimits {
    std::uint32_t receive_buffer_size = 65'536;
    std::uint32_t send_buffer_size = 65'536;
    std::uint32_t max_message_size = 16 * 1024 * 1024;
    std::uint32_t max_chunk_count = 0;  // no limit beyond the message size
};

std::vector<std::uint8_t> encode_hello(const TransportLimits& limits,
                                       std::string_view endpoint_url);

// The body of an Acknowledge (after the chunk header); the server's limits.
std::expected<TransportLimits, StatusCode> decode_acknowledge(std::span<const std::uint8_t> body);

struct TransportError {
    StatusCode status;
    std::string reason;
};
std::expected<TransportError, StatusCode> decode_error(std::span<const std::uint8_t> body);

struct SequenceHeader {
    std::uint32_t sequence_number = 0;
    std::uint32_t request_id = 0;
};

// The security header of an OpenSecureChannel chunk.
struct AsymmetricSecurityHeader {
    std::string security_policy_uri;
    ByteString sender_certificate;
    ByteString receiver_thumbprint;
};

// The clear start of a chunk: the chunk header (size still 0) and the security header, the
// asymmetric one for OpenSecureChannel and the token id for the others.
std::vector<std::uint8_t> encode_chunk_prefix(MessageKind kind, char chunk_type,
                                              std::uint32_t channel_id,
                                              const AsymmetricSecurityHeader& asymmetric,
                                              std::uint32_t token_id);
void patch_chunk_size(std::vector<std::uint8_t>& chunk, std::uint32_t size);

// The clear security header of a received chunk (the bytes after the chunk header).
struct SecurityHeaderView {
    std::uint32_t channel_id = 0;
    AsymmetricSecurityHeader asymmetric;  // OpenSecureChannel only
    std::uint32_t token_id = 0;           // Message and CloseSecureChannel only
    std::size_t size = 0;                 // bytes it takes
};
std::expected<SecurityHeaderView, StatusCode> decode_security_header(
    MessageKind kind, std::span<const std::uint8_t> bytes);

// The padding of a signed and encrypted chunk: a count byte, as many bytes of that value, and,
// for RSA keys above 2048 bits, the count's high byte. `padded` ends where the signature starts.
std::vector<std::uint8_t> padding_bytes(std::size_t count, bool extra_byte);
// The part of `padded` before its padding, or BadSecurityChecksFailed when the padding is not
// well formed.
std::expected<std::span<const std::uint8_t>, StatusCode> strip_padding(
    std::span<const std::uint8_t> padded, bool extra_byte);

struct SequencedBody {
    SequenceHeader sequence;
    std::span<const std::uint8_t> body;
};
std::expected<SequencedBody, StatusCode> decode_sequenced_body(std::span<const std::uint8_t> bytes);

// A whole OpenSecureChannel chunk with the asymmetric header of policy None.
std::vector<std::uint8_t> encode_open_channel_chunk(std::uint32_t channel_id,
                                                    SequenceHeader sequence,
                                                    std::span<const std::uint8_t> body);
// A whole Message or CloseSecureChannel chunk with the symmetric header.
std::vector<std::uint8_t> encode_symmetric_chunk(MessageKind kind, std::uint32_t channel_id,
                                                 std::uint32_t token_id, SequenceHeader sequence,
                                                 std::span<const std::uint8_t> body);

// What follows the chunk header of a secure-channel chunk.
struct SecureChunk {
    std::uint32_t channel_id = 0;
    std::string security_policy_uri;  // OpenSecureChannel only
    std::uint32_t token_id = 0;       // Message and CloseSecureChannel only
    SequenceHeader sequence;
    std::span<const std::uint8_t> body;
};
// A chunk of policy None: security header, sequence header and body.
std::expected<SecureChunk, StatusCode> decode_secure_chunk(MessageKind kind,
                                                           std::span<const std::uint8_t> bytes);

}  // namespace zq_opcua::ua
