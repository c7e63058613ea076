#include "zq_opcua/ua/framing.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "zq_opcua/ua/binary_reader.hpp"
#include "zq_opcua/ua/binary_writer.hpp"

namespace zq_opcua::ua {
namespace {

constexpr std::array<std::pair<MessageKind, std::string_view>, 6> kind_tags{{
    {MessageKind::Hello, "HEL"},
    {MessageKind::Acknowledge, "ACK"},
    {MessageKind::Error, "ERR"},
    {MessageKind::OpenChannel, "OPN"},
    {MessageKind::Message, "MSG"},
    {MessageKind::CloseChannel, "CLO"},
}};

std::string_view tag_of(MessageKind kind) {
    return std::find_if(kind_tags.begin(), kind_tags.end(),
                        [kind](const auto& entry) { return entry.first == kind; })
        ->second;
}

// Starts a chunk whose size field is filled in by finish().
BinaryWriter start_chunk(MessageKind kind) {
    BinaryWriter out;
    for (char c : tag_of(kind)) out.u8(static_cast<std::uint8_t>(c));
    out.u8('F');
    out.u32(0);
    return out;
}

std::vector<std::uint8_t> finish(BinaryWriter& out) {
    out.patch_u32(4, static_cast<std::uint32_t>(out.size()));
    return out.take();
}

}  // namespace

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

std::vector<std::uint8_t> encode_open_channel_chunk(std::uint32_t channel_id,
                                                    SequenceHeader sequence,
                                                    std::span<const std::uint8_t> body) {
    auto out = start_chunk(MessageKind::OpenChannel);
    out.u32(channel_id);
    out.string(security_policy_none_uri);
    out.null_byte_string();  // sender certificate
    out.null_byte_string();  // receiver certificate thumbprint
    out.u32(sequence.sequence_number);
    out.u32(sequence.request_id);
    out.raw(body);
    return finish(out);
}

std::vector<std::uint8_t> encode_symmetric_chunk(MessageKind kind, std::uint32_t channel_id,
                                                 std::uint32_t token_id, SequenceHeader sequence,
                                                 std::span<const std::uint8_t> body) {
    auto out = start_chunk(kind);
    out.u32(channel_id);
    out.u32(token_id);
    out.u32(sequence.sequence_number);
    out.u32(sequence.request_id);
    out.raw(body);
    return finish(out);
}

std::expected<SecureChunk, StatusCode> decode_secure_chunk(MessageKind kind,
                                                           std::span<const std::uint8_t> bytes) {
    BinaryReader in(bytes);
    SecureChunk chunk;
    chunk.channel_id = in.u32();
    if (kind == MessageKind::OpenChannel) {
        chunk.security_policy_uri = in.string();
        in.byte_string();  // sender certificate
        in.byte_string();  // receiver certificate thumbprint
    } else {
        chunk.token_id = in.u32();
    }
    chunk.sequence.sequence_number = in.u32();
    chunk.sequence.request_id = in.u32();
    if (!in.ok()) return std::unexpected(status::bad_decoding_error);
    chunk.body = in.rest();
    return chunk;
}

}  // namespace zq_opcua::ua
