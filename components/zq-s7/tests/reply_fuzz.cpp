// Every reply parser of the S7 client takes whatever a peer sends.
#include <zq_s7/frames.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace zq_s7::client;
using zq_s7::types::S7Area;
using zq_s7::types::S7DataType;
using zq_s7::types::S7Tag;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    (void)check_cotp_cc(input);
    (void)parse_setup_comm_response(input);
    (void)parse_write_var_response(input);
    if (auto pdu = s7_pdu_of(input)) (void)parse_read_var_response(*pdu, {});
    // The first byte picks how many tags, and of which types, the reply is read for.
    if (size == 0) return 0;
    std::vector<S7Tag> tags;
    for (std::size_t i = 0; i < data[0] % 8; ++i) {
        tags.push_back(S7Tag{.name = {},
                             .db_number = 0,
                             .start = 0,
                             .count = 1,
                             .area = S7Area::Markers,
                             .data_type = static_cast<S7DataType>((data[0] / 8 + i) % 5),
                             .bit = 0});
    }
    (void)parse_read_var_response(input.subspan(1), tags);
    return 0;
}
