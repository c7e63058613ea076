#pragma once
// Opcode: the byte-coded instruction set. The enumerator's value is the opcode's byte value
// (written by the device image); its position in declaration order is the variant index
// (written by the fixed-width form) and the table below lists the opcodes in that order.
//
//   Opcode op = Opcode::LoadVar;
//   std::uint8_t byte = opcode_byte(op);        // 0x10
//   std::size_t index = opcode_index(op);       // 7
//   std::string_view name = opcode_name(op);    // "LoadVar", also its JSON text
//   std::optional<Opcode> back = opcode_from_byte(0x10);

#include "opcode_list.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zq_plc_types {

// Declared in ascending byte order (opcode_list.hpp holds the bytes and what each one does).
enum class Opcode : std::uint8_t {
#define ZQ_PLC_ENUMERATOR(name, byte, ...) name = byte,
    ZQ_PLC_OPCODES(ZQ_PLC_ENUMERATOR)
#undef ZQ_PLC_ENUMERATOR
};

// Stack effect of an instruction whose operand or callee decides it.
inline constexpr int varies = -1;

// What an instruction's operand stands for.
enum class OperandForm : std::uint8_t {
    None,      // no operand
    Bool,      // a literal: 0 or 1
    Int,       // a literal INT
    Real,      // a literal REAL by its bits
    Time,      // a literal TIME in milliseconds
    Dint,      // a literal DINT
    Name,      // an index into the module's name constants (for elements: the array's bounds)
    Slot,      // a variable slot
    Io,        // a process image location: area in the top four bits, index below
    Offset,    // a jump distance, relative to the instruction
    Instance,  // a function block instance of the opcode's family
    Count,     // the number of values taken
    Field,     // a structure field's position
};

struct OpcodeInfo {
    Opcode opcode;
    std::string_view name;
    int takes;  // values popped, or varies
    int gives;  // values pushed, or varies
    bool pure;  // reads no variable other than through LoadVar, writes nothing, never jumps
    OperandForm operand;
    std::string_view meaning;
};

// Every opcode in declaration (ascending byte) order.
inline constexpr auto opcode_table = std::to_array<OpcodeInfo>({
#define ZQ_PLC_INFO(name, byte, takes, gives, pure, operand, meaning) \
    {Opcode::name, #name, takes, gives, pure, OperandForm::operand, meaning},
    ZQ_PLC_OPCODES(ZQ_PLC_INFO)
#undef ZQ_PLC_INFO
});

// Byte 0 ends the decoded code, and the device image and fixed-width forms rely on the order.
constexpr bool opcode_bytes_ascend() {
    for (std::size_t i = 0; i < opcode_table.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(opcode_table[i].opcode);
        if (byte == 0) return false;
        if (i > 0 && byte <= static_cast<std::uint8_t>(opcode_table[i - 1].opcode)) return false;
    }
    return true;
}
static_assert(opcode_bytes_ascend(), "opcodes need distinct non-zero bytes in ascending order");

constexpr std::uint8_t opcode_byte(Opcode op) {
    return static_cast<std::uint8_t>(op);
}

// Position in declaration order: PushBool 0 ... Halt 94.
std::size_t opcode_index(Opcode op);
std::string_view opcode_name(Opcode op);
// The opcode with this byte value, if any (00 is none).
std::optional<Opcode> opcode_from_byte(std::uint8_t byte);
const OpcodeInfo& opcode_info(Opcode op);

}  // namespace zq_plc_types
