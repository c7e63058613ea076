#pragma once
// Instruction and CompiledModule: what the compiler produces and the machine executes.
//
//   CompiledModule m;
//   m.name = "Main";
//   m.variable_slots.push_back({"x", PlcValue::int_(5)});         // slot 0
//   m.instructions.push_back({Opcode::LoadVar, 0});                 // operand: slot number
//   m.instructions.push_back({Opcode::Halt, std::nullopt});
//   m.line_map = {{0, 1}, {1, 1}};                                  // instruction -> source line
//   m.pou_table.push_back({"Main", 0});                             // unit -> entry instruction
//
// Jump operands are relative: target = index of the jump + operand. Copying a module copies
// all six lists as values (slot values share storage until one side writes).

#include <zq_plc_types/opcode.hpp>
#include <zq_plc_types/value.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq_plc_types {

struct Instruction {
    Opcode opcode = Opcode::Halt;
    std::optional<std::int32_t> operand;
    friend bool operator==(const Instruction&, const Instruction&) = default;
};

struct VariableSlot {
    std::string name;
    PlcValue initial_value;
    friend bool operator==(const VariableSlot&, const VariableSlot&) = default;
};

struct PouEntry {
    std::string name;
    std::size_t entry_index = 0;
    friend bool operator==(const PouEntry&, const PouEntry&) = default;
};

struct LineEntry {
    std::size_t instruction_index = 0;
    std::size_t line = 0;  // 1-based source line
    friend bool operator==(const LineEntry&, const LineEntry&) = default;
};

struct CompiledModule {
    std::string name;  // the first program organisation unit compiled into it
    std::vector<Instruction> instructions;
    std::vector<VariableSlot> variable_slots;  // slot number = position
    std::vector<PouEntry> pou_table;           // in compile order
    std::vector<std::string> name_constants;   // indexed by PushString, PushEnum, CallPou
    std::vector<LineEntry> line_map;           // one entry per instruction, ascending
    friend bool operator==(const CompiledModule&, const CompiledModule&) = default;
};

}  // namespace zq_plc_types
