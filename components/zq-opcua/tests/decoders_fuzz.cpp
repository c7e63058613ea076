// Every decoder of bytes that a server sends, fed with the same input.
#include "zq_opcua/ua/binary_reader.hpp"
#include "zq_opcua/ua/framing.hpp"
#include "zq_opcua/ua/services.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

// The decoders each get the raw input from its first byte, and most results are dropped: a finding
// is a crash, a hang, a sanitizer report or one of the traps below.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zq_opcua::ua;
    std::span<const std::uint8_t> bytes(data, size);
    (void)decode_chunk_header(bytes);
    (void)decode_acknowledge(bytes);
    (void)decode_error(bytes);
    (void)decode_secure_chunk(MessageKind::OpenChannel, bytes);
    (void)decode_secure_chunk(MessageKind::Message, bytes);
    // The clear parts of signed and encrypted chunks: security headers, padding, sequence header.
    for (auto kind : {MessageKind::OpenChannel, MessageKind::Message}) {
        if (auto header = decode_security_header(kind, bytes)) {
            // The size tells where the protected part begins, so a value beyond the input would
            // send a caller past its end.
            if (header->size > bytes.size()) __builtin_trap();
        }
    }
    for (bool extra_byte : {false, true}) {
        if (auto content = strip_padding(bytes, extra_byte)) {
            // The content must be a front part of the same buffer and strictly shorter, as at
            // least the size byte goes: AA BB 00 leaves two of three bytes.
            if (content->data() != bytes.data() || content->size() >= bytes.size())
                __builtin_trap();
        }
    }
    (void)decode_sequenced_body(bytes);
    (void)decode_open_channel_response(bytes);
    (void)decode_get_endpoints_response(bytes);
    (void)decode_create_session_response(bytes);
    (void)decode_activate_session_response(bytes);
    (void)decode_read_response(bytes);
    (void)decode_write_response(bytes);
    // Reads data values back to back, so each one starts wherever the last one stopped. The loop
    // ends only because a read either consumes bytes or makes ok() false.
    BinaryReader reader(bytes);
    while (reader.ok() && reader.remaining() > 0) reader.data_value();
    return 0;
}
