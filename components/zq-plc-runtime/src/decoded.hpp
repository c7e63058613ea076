#pragma once
// The interpreter's decoded form of instructions (see Vm::decode): opcode bytes, index
// operands, the end marker and the superinstructions of the fast path.
//
// The superinstructions and the sequences they stand for are listed with the opcodes
// (zq_plc_types/opcode_list.hpp).

#include <zq_plc_types/opcode.hpp>

#include <array>
#include <cstddef>
#include <cstdint>

namespace zq_plc_runtime::vm {

constexpr std::uint8_t byte_of(zq_plc_types::Opcode op) {
    return static_cast<std::uint8_t>(op);
}

// Follows the last instruction; no opcode has the byte 0.
inline constexpr std::uint8_t end_marker = 0;

// Index operands are sign-extended, so a negative one is simply out of range.
inline std::size_t index_operand(std::int32_t arg) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(arg));
}

}  // namespace zq_plc_runtime::vm

namespace zq_plc_runtime::vm::fused {

#define ZQ_PLC_FUSED_BYTE(name, byte, stands_for) inline constexpr std::uint8_t name = byte;
ZQ_PLC_SUPERINSTRUCTIONS(ZQ_PLC_FUSED_BYTE)
#undef ZQ_PLC_FUSED_BYTE

inline constexpr std::uint8_t superinstructions[] = {
#define ZQ_PLC_FUSED_LISTED(name, byte, stands_for) name,
    ZQ_PLC_SUPERINSTRUCTIONS(ZQ_PLC_FUSED_LISTED)
#undef ZQ_PLC_FUSED_LISTED
};

// Each byte selects one handler: a superinstruction's is neither an opcode's, another
// superinstruction's nor the end marker.
constexpr bool superinstruction_bytes_apart() {
    std::array<bool, 256> taken{};
    taken[end_marker] = true;
    for (const auto& info : zq_plc_types::opcode_table) taken[byte_of(info.opcode)] = true;
    for (const std::uint8_t byte : superinstructions) {
        if (taken[byte]) return false;
        taken[byte] = true;
    }
    return true;
}
static_assert(superinstruction_bytes_apart(), "a superinstruction's byte is already taken");

enum class Sink { Push, Store, Branch };

constexpr bool is_comparison(std::uint8_t code) {
    return code >= byte_of(zq_plc_types::Opcode::Eq) && code <= byte_of(zq_plc_types::Opcode::Ge);
}

constexpr bool is_logic(std::uint8_t code) {
    return code >= byte_of(zq_plc_types::Opcode::And) && code <= byte_of(zq_plc_types::Opcode::Xor);
}

constexpr bool takes_variable(std::uint8_t code) {
    return code == var_var_push || code == var_var_store || code == var_var_branch ||
           code == var_var_store_jump;
}

constexpr bool literal_first(std::uint8_t code) {
    return code == const_var_push || code == const_var_store;
}

constexpr bool ends_in_jump(std::uint8_t code) {
    return code == var_var_store_jump || code == var_const_store_jump;
}

constexpr Sink sink_of(std::uint8_t code) {
    if (code == var_var_push || code == var_const_push || code == const_var_push) return Sink::Push;
    if (code == var_var_store || code == var_const_store || code == const_var_store ||
        ends_in_jump(code)) {
        return Sink::Store;
    }
    return Sink::Branch;
}

// Instructions in an integer run.
constexpr std::size_t run_length(std::uint8_t code) {
    if (ends_in_jump(code)) return 5;
    return sink_of(code) == Sink::Push ? 3 : 4;
}

}  // namespace zq_plc_runtime::vm::fused
