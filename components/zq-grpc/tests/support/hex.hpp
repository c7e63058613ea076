/*
 * Converts between spaced hex text and bytes in both directions, so tests can state wire data
 * readably.
 */
#pragma once
// Byte strings written the way packet dumps show them: "0A 01 78".

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <zq_grpc/pb.hpp>

namespace zq_grpc_test {

inline zq_grpc::pb::Bytes hex(std::string_view text) {
    zq_grpc::pb::Bytes out;
    std::string digits;
    for (char c : text) {
        // Spaces are ignored wherever they stand, so "0A01" and "0A 01" give the same bytes.
        if (c == ' ') continue;
        digits += c;
        if (digits.size() == 2) {
            out.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return out;
}

template <typename Range>
std::string to_hex(const Range& bytes) {
    std::string out;
    for (auto byte : bytes) {
        if (!out.empty()) out += ' ';
        // The cast lets a std::string be printed too: a signed char of -1 comes out as FF.
        out += fmt::format("{:02X}", static_cast<std::uint8_t>(byte));
    }
    return out;
}

}  // namespace zq_grpc_test
