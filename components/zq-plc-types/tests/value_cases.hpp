#pragma once
// Tables of value cases, and the debug form of values in GoogleTest's failure messages.

#include <zq_plc_types/value_format.hpp>

#include <limits>
#include <ostream>

namespace zq_plc_types {

template <typename Expected>
struct ValueCase {
    PlcValue value;
    Expected expected;
};

inline constexpr float nan = std::numeric_limits<float>::quiet_NaN();
inline constexpr float inf = std::numeric_limits<float>::infinity();

inline void PrintTo(const PlcValue& value, std::ostream* out) {
    *out << debug_string(value);
}

}  // namespace zq_plc_types
