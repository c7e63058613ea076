#pragma once
// Byte images written as spaced hex ("5E 00 00 00") so expected images read like the format,
// and joined from their parts.

#include <test_support/hex.hpp>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zq_plc_types {

using test_support::ascii;
using test_support::hex;

inline std::vector<std::uint8_t> joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace zq_plc_types
