/*
 * Groups neighbouring tags into read requests in one pass, so each tag lands in exactly one batch
 * and the batches keep the list's order.
 */
#include "zq_modbus/read_plan.hpp"

namespace zq_modbus::client {

frame::FunctionCode read_function(const std::string& register_type) {
    if (register_type == "coil") return frame::FunctionCode::ReadCoils;
    if (register_type == "discrete") return frame::FunctionCode::ReadDiscreteInputs;
    if (register_type == "input") return frame::FunctionCode::ReadInputRegisters;
    return frame::FunctionCode::ReadHoldingRegisters;
}

std::vector<ReadBatch> plan_reads(std::span<const ModbusTag> tags) {
    std::vector<ReadBatch> batches;
    std::size_t next = 0;
    while (next < tags.size()) {
        const ModbusTag& opener = tags[next];
        std::uint16_t start = opener.address;
        auto end = static_cast<std::uint16_t>(start + register_count(opener.data_type));
        std::size_t first = next++;
        // The next tag must begin inside the run or right at its end; one that begins below the
        // start opens a new run, even if it touches.
        while (next < tags.size() && tags[next].register_type == opener.register_type &&
               start <= tags[next].address && tags[next].address <= end) {
            auto reach = static_cast<std::uint16_t>(tags[next].address +
                                                    register_count(tags[next].data_type));
            // UInt16 at 10, Float32 at 11 and Int16 at 12 move the end to 11, then 13, and leave
            // it there: one request for 3 registers.
            if (reach > end) end = reach;
            ++next;
        }
        batches.push_back({first, next, read_function(opener.register_type), start,
                           static_cast<std::uint16_t>(end - start)});
    }
    return batches;
}

}  // namespace zq_modbus::client
