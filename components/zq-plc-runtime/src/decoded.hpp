#pragma once
// The interpreter's decoded form of instructions (see Vm::decode): opcode bytes, index
// operands, the end marker and the superinstructions of the fast path.
//
// Superinstructions: short runs of plain instructions that scans outside debugging execute as
// one. The instructions inside a run keep their own decoded form, so a jump into the middle of
// one still finds plain code; where a run meets a case its fast path does not cover, it hands
// over to the plain instructions, so every rule and error stays theirs.
//
// Integer runs start with `LoadVar a`, followed by `LoadVar b` (VarVar) or an integer literal
// `PushDint`/`PushInt` (VarConst), or with the literal followed by `LoadVar b` (ConstVar, as in
// the bound `200 - i`), then an arithmetic or comparison instruction, and then where the result
// goes: onto the stack (Push), into a variable (`StoreVar`, Store), or into a
// `JumpIfFalse` after a comparison (Branch). A store followed by `Jump` (the end of every FOR
// body: the counter's increment and the jump back) takes the jump along (`kVarVarStoreJump`,
// `kVarConstStoreJump`).
//
// Pairs: a literal push and `StoreVar` (`kConstStore`), `LoadVar` and `StoreVar` (`kVarStore`),
// `LoadVar` and `JumpIfFalse` (`kVarBranch`), a comparison and `JumpIfFalse` (`kCompareBranch`),
// `LoadVar` or `PushDint` and an arithmetic or comparison instruction whose other operand is on
// the stack (`kVarOperation`, `kConstOperation`; with a `StoreVar` after them
// `kVarOperationStore` and `kConstOperationStore`, which go on to that store directly);
// `LoadVar` and `And`, `Or` or `Xor` (`kVarLogic`), and one of those and `JumpIfFalse`
// (`kLogicBranch`).
//
// Aggregate runs work on a variable's aggregate in place instead of a copy on the stack:
// `LoadVar a` whose array is indexed a few pure instructions later becomes `kArrayRef` (it
// pushes nothing) and the indexing instruction `kElementOfSlot` or, when `StoreVar a` follows
// it, `kStoreElementOfSlot`, whose operand is the slot; `LoadVar v, LoadStructField f` is
// `kFieldOfSlot` and `LoadVar v, StoreStructField f, StoreVar v` is `kStoreFieldOfSlot`.
// Where the index is a variable (`a[j]`) or a variable plus or minus a literal (`a[j + 1]`),
// the whole read is `kElementAtVar` or `kElementAtVarConst`, and with the `StoreVar` after it
// `kElementAtVarStore` or `kElementAtVarConstStore`, and with a comparison and `JumpIfFalse`
// after it (`IF a[j - 1] > a[j]`, the value compared with on the stack)
// `kElementAtVarCompareBranch` or `kElementAtVarConstCompareBranch`. Where the array is not read, the
// `kArrayRef` that a `LoadVar` follows is `kArrayRefVar`, which pushes that variable, or
// `kArrayRefVarConst` where that load starts a VarConst run (`a[j - 1] := ...`), which pushes
// the run's result; `a[j] := v` is `kStoreElementVarVar` as a whole.

#include <zq_plc_types/opcode.hpp>

#include <cstddef>
#include <cstdint>

namespace zq_plc_runtime::vm {

constexpr std::uint8_t byte_of(zq_plc_types::Opcode op) { return static_cast<std::uint8_t>(op); }

// Follows the last instruction; no opcode has the byte 0.
inline constexpr std::uint8_t kEnd = 0;

// Index operands are sign-extended, so a negative one is simply out of range.
inline std::size_t index_operand(std::int32_t arg) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(arg));
}

}  // namespace zq_plc_runtime::vm

namespace zq_plc_runtime::vm::fused {

inline constexpr std::uint8_t kVarVarPush = 0xC0;
inline constexpr std::uint8_t kVarConstPush = 0xC1;
inline constexpr std::uint8_t kVarVarStore = 0xC2;
inline constexpr std::uint8_t kVarConstStore = 0xC3;
inline constexpr std::uint8_t kVarVarBranch = 0xC4;
inline constexpr std::uint8_t kVarConstBranch = 0xC5;
inline constexpr std::uint8_t kArrayRef = 0xC6;
inline constexpr std::uint8_t kElementOfSlot = 0xC7;
inline constexpr std::uint8_t kStoreElementOfSlot = 0xC8;
inline constexpr std::uint8_t kFieldOfSlot = 0xC9;
inline constexpr std::uint8_t kStoreFieldOfSlot = 0xCA;
inline constexpr std::uint8_t kElementAtVar = 0xCB;
inline constexpr std::uint8_t kElementAtVarConst = 0xCC;
inline constexpr std::uint8_t kArrayRefVar = 0xCD;
inline constexpr std::uint8_t kConstStore = 0xCE;
inline constexpr std::uint8_t kVarStore = 0xCF;
inline constexpr std::uint8_t kVarBranch = 0xD0;
inline constexpr std::uint8_t kCompareBranch = 0xD1;
inline constexpr std::uint8_t kVarOperation = 0xD2;
inline constexpr std::uint8_t kConstOperation = 0xD3;
inline constexpr std::uint8_t kVarVarStoreJump = 0xD4;
inline constexpr std::uint8_t kVarConstStoreJump = 0xD5;
inline constexpr std::uint8_t kConstVarPush = 0xD6;
inline constexpr std::uint8_t kConstVarStore = 0xD7;
inline constexpr std::uint8_t kElementAtVarStore = 0xD8;
inline constexpr std::uint8_t kElementAtVarConstStore = 0xD9;
inline constexpr std::uint8_t kArrayRefVarConst = 0xDA;
inline constexpr std::uint8_t kStoreElementVarVar = 0xDB;
inline constexpr std::uint8_t kVarOperationStore = 0xDC;
inline constexpr std::uint8_t kConstOperationStore = 0xDD;
inline constexpr std::uint8_t kElementAtVarCompareBranch = 0xDE;
inline constexpr std::uint8_t kElementAtVarConstCompareBranch = 0xDF;
inline constexpr std::uint8_t kVarLogic = 0xE0;
inline constexpr std::uint8_t kLogicBranch = 0xE1;

enum class Sink { Push, Store, Branch };

constexpr bool is_comparison(std::uint8_t code) {
    return code >= byte_of(zq_plc_types::Opcode::Eq) && code <= byte_of(zq_plc_types::Opcode::Ge);
}

constexpr bool is_logic(std::uint8_t code) {
    return code >= byte_of(zq_plc_types::Opcode::And) && code <= byte_of(zq_plc_types::Opcode::Xor);
}

constexpr bool takes_variable(std::uint8_t code) {
    return code == kVarVarPush || code == kVarVarStore || code == kVarVarBranch ||
           code == kVarVarStoreJump;
}

constexpr bool literal_first(std::uint8_t code) {
    return code == kConstVarPush || code == kConstVarStore;
}

constexpr bool ends_in_jump(std::uint8_t code) {
    return code == kVarVarStoreJump || code == kVarConstStoreJump;
}

constexpr Sink sink_of(std::uint8_t code) {
    if (code == kVarVarPush || code == kVarConstPush || code == kConstVarPush) return Sink::Push;
    if (code == kVarVarStore || code == kVarConstStore || code == kConstVarStore ||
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
