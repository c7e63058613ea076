#pragma once
// How a list of tags is read: runs of directly following tags of one register type whose
// addresses touch or overlap share one request. Tags are never sorted, so a later tag does not
// rejoin an earlier run.

#include "zq_modbus/frame.hpp"
#include "zq_modbus/types.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zq_modbus::client {

struct ReadBatch {
    std::size_t first_tag = 0;  // tags [first_tag, end_tag) of the list
    std::size_t end_tag = 0;
    frame::FunctionCode function = frame::FunctionCode::ReadHoldingRegisters;
    std::uint16_t start = 0;
    std::uint16_t count = 0;  // 16-bit arithmetic, as on the wire
};

// "coil" reads coils, "discrete" discrete inputs, "input" input registers, anything else holding
// registers.
frame::FunctionCode read_function(const std::string& register_type);

std::vector<ReadBatch> plan_reads(std::span<const ModbusTag> tags);

}  // namespace zq_modbus::client
