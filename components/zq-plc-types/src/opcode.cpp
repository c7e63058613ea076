/*
 * Looks up opcodes by byte value through a 256-entry table built at compile time from
 * opcode_table, which gives their position, info and name without a search.
 */
#include <zq_plc_types/opcode.hpp>

namespace zq_plc_types {

namespace {

// Byte value -> position in declaration order + 1 (0: no such opcode).
constexpr std::array<std::uint8_t, 256> index_by_byte = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < opcode_table.size(); ++i) {
        // The shift by one leaves 0 free for unused bytes: the first opcode stores 1 and
        // opcode_index turns it back into 0. Positions must fit in a byte, so the table can hold
        // at most 255 opcodes.
        table[opcode_byte(opcode_table[i].opcode)] = static_cast<std::uint8_t>(i + 1);
    }
    return table;
}();

}  // namespace

// The opcode must be listed in opcode_table, because opcode_info uses the result as an index
// unchecked. Raw bytes go through opcode_from_byte first.
std::size_t opcode_index(Opcode op) {
    return index_by_byte[opcode_byte(op)] - 1u;
}

const OpcodeInfo& opcode_info(Opcode op) {
    return opcode_table[opcode_index(op)];
}

std::string_view opcode_name(Opcode op) {
    return opcode_info(op).name;
}

std::optional<Opcode> opcode_from_byte(std::uint8_t byte) {
    if (index_by_byte[byte] == 0) return std::nullopt;
    return static_cast<Opcode>(byte);
}

}  // namespace zq_plc_types
