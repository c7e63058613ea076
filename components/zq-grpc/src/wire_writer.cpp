/*
 * Appends wire data to the vector the Writer holds by reference, so that vector must outlive it;
 * callers write a key, then the matching value, and nothing here checks that the two agree.
 */
#include "wire.hpp"

namespace zq_grpc::pb::wire {

std::string_view name_of(WireType type) {
    switch (type) {
        case WireType::varint:
            return "varint";
        case WireType::fixed64:
            return "64-bit";
        case WireType::length_delimited:
            return "length-delimited";
        case WireType::start_group:
            return "start-group";
        case WireType::end_group:
            return "end-group";
        case WireType::fixed32:
            return "32-bit";
    }
    return "unknown";
}

void Writer::key(std::uint32_t field, WireType type) {
    // Field 15 as a varint gives 15 << 3 | 0 = 0x78. Widening first keeps the top bits of large
    // field numbers.
    varint((static_cast<std::uint64_t>(field) << 3) | static_cast<std::uint8_t>(type));
}

void Writer::varint(std::uint64_t value) {
    while (value >= 0x80) {
        // The cast keeps the low byte and 0x80 marks that more follow: 300 becomes AC 02.
        out_.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out_.push_back(static_cast<std::uint8_t>(value));
}

void Writer::fixed32(std::uint32_t value) {
    // Shifting puts the lowest byte first whatever the host's byte order.
    for (int shift = 0; shift < 32; shift += 8) {
        out_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void Writer::length_delimited(std::span<const std::uint8_t> bytes) {
    varint(bytes.size());
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void Writer::length_delimited(std::string_view text) {
    length_delimited(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace zq_grpc::pb::wire
