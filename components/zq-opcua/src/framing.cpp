/*
 * Writes and reads the chunks of the OPC UA TCP transport. A chunk starts with a three-letter tag,
 * a chunk type and a size; secured kinds continue with a security header, a sequence header and
 * the body. Writers leave the size at zero until the full length is known. Decoders read all their
 * fields first and check the reader once afterwards, so no field may be used before that check.
 */
#include "zq_opcua/ua/framing.hpp"

#include "zq_opcua/ua/binary_reader.hpp"
#include "zq_opcua/ua/binary_writer.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace zq_opcua::ua {
namespace {

// Serves both directions: tag_of looks up by kind, decode_chunk_header by tag.
constexpr std::array<std::pair<MessageKind, std::string_view>, 6> kind_tags{{
    {MessageKind::Hello, "HEL"},
    {MessageKind::Acknowledge, "ACK"},
    {MessageKind::Error, "ERR"},
    {MessageKind::OpenChannel, "OPN"},
    {MessageKind::Message, "MSG"},
    {MessageKind::CloseChannel, "CLO"},
}};

// The search result is used without a check for the end, so each MessageKind needs an entry in
// kind_tags.
std::string_view tag_of(MessageKind kind) {
    return std::find_if(kind_tags.begin(), kind_tags.end(),
                        [kind](const auto& entry) { return entry.first == kind; })
        ->second;
}

// Starts a chunk whose size field is filled in by finish().
BinaryWriter start_chunk(MessageKind kind) {
    BinaryWriter out;
    for (char c : tag_of(kind)) out.u8(static_cast<std::uint8_t>(c));
    // Marks a final chunk; encode_chunk_prefix overwrites this byte when it needs another type.
    out.u8('F');
    out.u32(0);
    return out;
}

std::vector<std::uint8_t> finish(BinaryWriter& out) {
    // The size sits at offset 4, after the tag and the type byte, and counts the whole chunk
    // including those first bytes. Nothing may be appended after this.
    out.patch_u32(4, static_cast<std::uint32_t>(out.size()));
    return out.take();
}

// A chunk without signature or encryption: prefix, sequence header, body.
std::vector<std::uint8_t> encode_plain_chunk(std::vector<std::uint8_t> prefix,
                                             SequenceHeader sequence,
                                             std::span<const std::uint8_t> body) {
    BinaryWriter out;
    out.raw(prefix);
    out.u32(sequence.sequence_number);
    out.u32(sequence.request_id);
    out.raw(body);
    return finish(out);
}

}  // namespace

// Looks only at the fixed header, so it can run before the rest of the chunk has arrived. An
// unknown tag or chunk type gives a different status from a short or impossible header.
std::expected<ChunkHeader, StatusCode> decode_chunk_header(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < chunk_header_size) return std::unexpected(status::bad_decoding_error);
    std::string_view tag(reinterpret_cast<const char*>(bytes.data()), 3);
    auto found = std::find_if(kind_tags.begin(), kind_tags.end(),
                              [tag](const auto& entry) { return entry.second == tag; });
    if (found == kind_tags.end()) return std::unexpected(status::bad_tcp_message_type_invalid);
    ChunkHeader header;
    header.kind = found->first;
    header.chunk_type = static_cast<char>(bytes[3]);
    if (header.chunk_type != 'F' && header.chunk_type != 'C' && header.chunk_type != 'A') {
        return std::unexpected(status::bad_tcp_message_type_invalid);
    }
    BinaryReader size(bytes.subspan(4, 4));
    header.size = size.u32();
    // The size includes the header itself, so a smaller value cannot be true and would leave a
    // negative body length.
    if (header.size < chunk_header_size) return std::unexpected(status::bad_decoding_error);
    return header;
}

std::vector<std::uint8_t> encode_hello(const TransportLimits& limits,
                                       std::string_view endpoint_url) {
    auto out = start_chunk(MessageKind::Hello);
    out.u32(0);  // protocol version
    out.u32(limits.receive_buffer_size);
    out.u32(limits.send_buffer_size);
    out.u32(limits.max_message_size);
    out.u32(limits.max_chunk_count);
    out.string(endpoint_url);
    return finish(out);
}

// Reads the limits in the order in which encode_hello writes them. A body that is too short shows
// up only in the check at the end.
std::expected<TransportLimits, StatusCode> decode_acknowledge(std::span<const std::uint8_t> body) {
    BinaryReader in(body);
    in.u32();  // protocol version
    TransportLimits limits;
    limits.receive_buffer_size = in.u32();
    limits.send_buffer_size = in.u32();
    limits.max_message_size = in.u32();
    limits.max_chunk_count = in.u32();
    if (!in.ok()) return std::unexpected(status::bad_decoding_error);
    return limits;
}

std::expected<TransportError, StatusCode> decode_error(std::span<const std::uint8_t> body) {
    BinaryReader in(body);
    TransportError error;
    error.status = in.status_code();
    error.reason = in.string();
    if (!in.ok()) return std::unexpected(status::bad_decoding_error);
    return error;
}

// Produces everything before the sequence header but leaves the size at zero; finish or
// patch_chunk_size has to set it. Only OpenChannel writes the asymmetric header, and the other
// kinds write token_id instead, so one of the two arguments is ignored.
std::vector<std::uint8_t> encode_chunk_prefix(MessageKind kind, char chunk_type,
                                              std::uint32_t channel_id,
                                              const AsymmetricSecurityHeader& asymmetric,
                                              std::uint32_t token_id) {
    auto out = start_chunk(kind);
    out.u32(channel_id);
    if (kind == MessageKind::OpenChannel) {
        out.string(asymmetric.security_policy_uri);
        // OPC UA encodes a null byte string differently from one of length zero, so a missing
        // certificate or thumbprint is written as null.
        if (asymmetric.sender_certificate.empty())
            out.null_byte_string();
        else
            out.byte_string(asymmetric.sender_certificate);
        if (asymmetric.receiver_thumbprint.empty())
            out.null_byte_string();
        else
            out.byte_string(asymmetric.receiver_thumbprint);
    } else {
        out.u32(token_id);
    }
    auto bytes = out.take();
    bytes[3] = static_cast<std::uint8_t>(chunk_type);
    return bytes;
}

// Writes the low byte first, as the format requires: 300 becomes 44, 1, 0, 0. The chunk must
// already hold its first eight bytes.
void patch_chunk_size(std::vector<std::uint8_t>& chunk, std::uint32_t size) {
    for (int i = 0; i < 4; ++i) chunk[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

// The bytes must begin right after the chunk header, with the channel id.
std::expected<SecurityHeaderView, StatusCode> decode_security_header(
    MessageKind kind, std::span<const std::uint8_t> bytes) {
    BinaryReader in(bytes);
    SecurityHeaderView header;
    header.channel_id = in.u32();
    if (kind == MessageKind::OpenChannel) {
        header.asymmetric.security_policy_uri = in.string();
        header.asymmetric.sender_certificate = in.byte_string();
        header.asymmetric.receiver_thumbprint = in.byte_string();
    } else {
        header.token_id = in.u32();
    }
    if (!in.ok()) return std::unexpected(status::bad_decoding_error);
    // The strings make this header vary in length, so the bytes consumed tell the caller where the
    // sequence header starts.
    header.size = bytes.size() - in.remaining();
    return header;
}

// Gives count padding bytes and a size byte, all holding the low byte of count. Larger counts need
// the extra byte for the high part: 300 gives 301 bytes of 44 and then a 1. A count of 0 still
// gives the size byte.
std::vector<std::uint8_t> padding_bytes(std::size_t count, bool extra_byte) {
    std::vector<std::uint8_t> padding(count + 1, static_cast<std::uint8_t>(count & 0xFF));
    if (extra_byte) padding.push_back(static_cast<std::uint8_t>(count >> 8));
    return padding;
}

// Undoes padding_bytes, and extra_byte must match the value used there. The result is a view into
// padded, so that buffer has to stay alive.
std::expected<std::span<const std::uint8_t>, StatusCode> strip_padding(
    std::span<const std::uint8_t> padded, bool extra_byte) {
    std::size_t tail = extra_byte ? 2 : 1;
    if (padded.size() < tail) return std::unexpected(status::bad_security_checks_failed);
    std::uint8_t low = padded[padded.size() - tail];
    // With the extra byte, the low part is second to last: 44 followed by 1 gives 44 + 256 = 300.
    std::size_t count = low + (extra_byte ? std::size_t{padded.back()} << 8 : 0);
    // Must come before the subtraction below, which is unsigned and would wrap on a count larger
    // than the data.
    if (padded.size() < count + tail) return std::unexpected(status::bad_security_checks_failed);
    auto end = padded.size() - tail - count;
    for (std::size_t i = end; i < padded.size() - tail; ++i) {
        if (padded[i] != low) return std::unexpected(status::bad_security_checks_failed);
    }
    return padded.first(end);
}

std::expected<SequencedBody, StatusCode> decode_sequenced_body(
    std::span<const std::uint8_t> bytes) {
    BinaryReader in(bytes);
    SequencedBody out;
    out.sequence.sequence_number = in.u32();
    out.sequence.request_id = in.u32();
    if (!in.ok()) return std::unexpected(status::bad_decoding_error);
    out.body = in.rest();
    return out;
}

// For a channel without security: the certificate and thumbprint go out as null, and the token id
// of 0 is never written.
std::vector<std::uint8_t> encode_open_channel_chunk(std::uint32_t channel_id,
                                                    SequenceHeader sequence,
                                                    std::span<const std::uint8_t> body) {
    AsymmetricSecurityHeader none{std::string(security_policy_none_uri), {}, {}};
    return encode_plain_chunk(
        encode_chunk_prefix(MessageKind::OpenChannel, 'F', channel_id, none, 0), sequence, body);
}

// Not for OpenChannel, which would write the empty asymmetric header and drop the token id.
std::vector<std::uint8_t> encode_symmetric_chunk(MessageKind kind, std::uint32_t channel_id,
                                                 std::uint32_t token_id, SequenceHeader sequence,
                                                 std::span<const std::uint8_t> body) {
    return encode_plain_chunk(encode_chunk_prefix(kind, 'F', channel_id, {}, token_id), sequence,
                              body);
}

// Expects the bytes after the chunk header and does no decryption or signature check. A signature
// or padding still at the end would become part of the body.
std::expected<SecureChunk, StatusCode> decode_secure_chunk(MessageKind kind,
                                                           std::span<const std::uint8_t> bytes) {
    auto header = decode_security_header(kind, bytes);
    if (!header) return std::unexpected(header.error());
    auto rest = decode_sequenced_body(bytes.subspan(header->size));
    if (!rest) return std::unexpected(rest.error());
    SecureChunk chunk;
    chunk.channel_id = header->channel_id;
    chunk.security_policy_uri = std::move(header->asymmetric.security_policy_uri);
    chunk.token_id = header->token_id;
    chunk.sequence = rest->sequence;
    chunk.body = rest->body;
    return chunk;
}

}  // namespace zq_opcua::ua
