#pragma once
// Builds DNS datagrams byte by byte for tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zq_mdns::test {

struct Packet {
    std::vector<std::uint8_t> bytes;

    // A response header with the given section counts.
    static Packet response(std::uint16_t questions, std::uint16_t answers,
                           std::uint16_t authorities = 0, std::uint16_t additionals = 0) {
        Packet p;
        p.u16(0).u16(0x8400).u16(questions).u16(answers).u16(authorities).u16(additionals);
        return p;
    }

    Packet& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Packet& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(v & 0xFF); }
    Packet& u32(std::uint32_t v) {
        return u16(static_cast<std::uint16_t>(v >> 16)).u16(v & 0xFFFF);
    }
    Packet& raw(std::initializer_list<std::uint8_t> more) {
        bytes.insert(bytes.end(), more);
        return *this;
    }
    // Uncompressed labels and the root.
    Packet& name(std::initializer_list<std::string_view> labels) {
        for (std::string_view label : labels) {
            u8(static_cast<std::uint8_t>(label.size()));
            bytes.insert(bytes.end(), label.begin(), label.end());
        }
        return u8(0);
    }
    Packet& pointer(std::uint16_t offset) {
        return u16(static_cast<std::uint16_t>(0xC000 | offset));
    }
    // Type, class IN with the cache-flush bit, TTL and data length of a record.
    Packet& record_header(std::uint16_t type, std::uint32_t ttl, std::uint16_t length) {
        return u16(type).u16(0x8001).u32(ttl).u16(length);
    }
    std::size_t size() const { return bytes.size(); }
};

}  // namespace zq_mdns::test
