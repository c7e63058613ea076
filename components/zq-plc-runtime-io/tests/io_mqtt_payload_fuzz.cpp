// Broker payloads are outside input: parsing one must never fail, and the value it gives must
// write back as a payload that reads as the same kind of value.
#include "zq_plc_runtime/io_mqtt_payload.hpp"

#include <cmath>
#include <cstdlib>

using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PlcValue value = zq_plc_runtime::io_mqtt::parse_cache({data, size});
    std::string text = zq_plc_runtime::io_mqtt::payload_text(value);
    PlcValue again = zq_plc_runtime::io_mqtt::parse_cache(
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    switch (value.kind()) {
        case ValueKind::Bool:
            if (again != value) std::abort();
            break;
        case ValueKind::Dint:
            // 0 and 1 come back as booleans.
            if (again != value && again.kind() != ValueKind::Bool) std::abort();
            break;
        case ValueKind::Real:
            if (again.kind() != ValueKind::Real ||
                std::isnan(value.as_real()) != std::isnan(again.as_real()) ||
                std::isinf(value.as_real()) != std::isinf(again.as_real())) {
                std::abort();
            }
            break;
        default:
            std::abort();  // parsing gives nothing else
    }
    return 0;
}
