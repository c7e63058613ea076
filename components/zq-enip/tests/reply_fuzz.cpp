// Every reply parser of the EtherNet/IP client takes whatever a peer sends.
#include <zq_enip/packets.hpp>

#include <cstddef>
#include <cstdint>

using namespace zq_enip::packets;

// Runs each fuzz input through the reply parsers both as a packet to unwrap and as a bare CIP
// reply, dropping the results, so only a crash or a sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    // The fixed-extent span needs at least header_size readable bytes.
    if (size >= header_size) {
        (void)parse_enip_header(std::span<const std::uint8_t, header_size>(data, header_size));
    }
    if (auto reply = cip_reply_of(input)) {
        (void)parse_read_tag_response(*reply);
        (void)parse_write_tag_response(*reply);
    }
    (void)parse_read_tag_response(input);
    (void)parse_write_tag_response(input);
    if (size > 0) (void)decode_cip_value(data[0], input.subspan(1));
    return 0;
}
