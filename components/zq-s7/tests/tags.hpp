#pragma once
// One-element tags as the driver builds them, for the S7 tests.

#include <zq_s7/types.hpp>

namespace s7_testing {

inline zq_s7::types::S7Tag tag(zq_s7::types::S7Area area, zq_s7::types::S7DataType type,
                               std::uint16_t start, std::uint8_t bit = 0) {
    return zq_s7::types::S7Tag{.name = {},
                               .db_number = 0,
                               .start = start,
                               .count = 1,
                               .area = area,
                               .data_type = type,
                               .bit = bit};
}

}  // namespace s7_testing
