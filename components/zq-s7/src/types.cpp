/*
 * Maps areas and data types to their S7 protocol codes; the returns after the switches serve
 * values outside the enumerators.
 */
#include <zq_s7/types.hpp>

namespace zq_s7::types {

std::uint8_t area_code(S7Area area) {
    switch (area) {
        case S7Area::DataBlock:
            return 0x84;
        case S7Area::Inputs:
            return 0x81;
        case S7Area::Outputs:
            return 0x82;
        case S7Area::Markers:
            return 0x83;
        case S7Area::Timers:
            return 0x1D;
        case S7Area::Counters:
            return 0x1C;
    }
    return 0x84;
}

// These codes belong to request items. The data part of a write numbers its types differently, so
// the two sets must not be mixed.
std::uint8_t transport_size(S7DataType type) {
    switch (type) {
        case S7DataType::Bit:
            return 0x01;
        case S7DataType::Byte:
            return 0x02;
        case S7DataType::Word:
            return 0x04;
        case S7DataType::Dint:
            return 0x06;
        case S7DataType::Real:
            return 0x08;
    }
    return 0x02;
}

}  // namespace zq_s7::types
