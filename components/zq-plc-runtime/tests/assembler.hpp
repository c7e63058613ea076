/*
 * Builds a CompiledModule one instruction at a time by appending to its tables. Positions in those
 * tables are the operands: the slot index var() returns goes into later LoadVar and StoreVar
 * instructions, so declare a variable before the code using it.
 */
#pragma once
// Hand-assembled programs for the interpreter's tests.
//
//   Program p;
//   p.var("x", PlcValue::int_(0));
//   p.at(3).op(Opcode::PushDint, 5).op(Opcode::StoreVar, 0).op(Opcode::Halt);  // lines 3, 3, 3
//   PlcRuntime runtime(10, 1000, p.module);

#include <zq_plc_types/module.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zq_plc_runtime::testing {

using zq_plc_types::CompiledModule;
using zq_plc_types::Opcode;
using zq_plc_types::PlcValue;

struct Program {
    CompiledModule module;
    std::size_t line = 1;

    Program() {
        module.name = "Test";
        module.pou_table.push_back({"Test", 0});
    }
    // Source line of the instructions that follow.
    Program& at(std::size_t source_line) {
        line = source_line;
        return *this;
    }
    Program& op(Opcode opcode, std::optional<std::int32_t> operand = std::nullopt) {
        // Must precede the instruction's push_back: size() is still the index that instruction
        // will get.
        module.line_map.push_back({module.instructions.size(), line});
        module.instructions.push_back({opcode, operand});
        return *this;
    }
    std::int32_t var(std::string name, PlcValue initial) {
        module.variable_slots.push_back({std::move(name), std::move(initial)});
        return static_cast<std::int32_t>(module.variable_slots.size() - 1);
    }
    std::int32_t name(std::string text) {
        module.name_constants.push_back(std::move(text));
        return static_cast<std::int32_t>(module.name_constants.size() - 1);
    }
    // Index the next op() will fill. Jumps count from their own index, so one added at 20 to reach
    // 4 takes 4 - 20 = -16; for a forward jump, save this index and patch the operand later.
    std::int32_t next_index() const {
        return static_cast<std::int32_t>(module.instructions.size());
    }
};

}  // namespace zq_plc_runtime::testing
