#pragma once
// Typed register code: what scans outside debugging run, translated from the decoded stack
// instructions when a module is loaded (register_translate.cpp) and run by Vm::run_registers
// (register_run.cpp).
//
// Every operand is an untagged 8-byte cell: the program's scalar variables (copied in at the
// start of a scan, written back when it ends or leaves), constants, and one register per stack
// depth. The kinds are known at translation (every store keeps a variable's declared kind, and
// the stack's kinds follow from the code), so each operation is chosen for its kinds and reads
// its operands without testing them. Integers of every kind sit in a cell as the exact number
// they hold, a REAL as a float, a BOOL as 0 or 1.
//
// Where the translation cannot follow (an instruction it does not cover, a merge of different
// kinds) or an operation meets a case its fast form does not (a zero divisor, an element
// outside the array or of another kind), the code leaves: the live registers go onto the
// operand stack as values and the stack interpreter goes on with the same scan at the matching
// instruction, so every result and error stays the plain interpreter's.

#include "zq_plc_runtime/vm.hpp"

#include <zq_plc_types/module.hpp>
#include <zq_plc_types/value.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq_plc_runtime::vm {

union Cell {
    std::int64_t i;
    float f;
};
static_assert(sizeof(Cell) == 8);

// Conditions of the branches: jump when the condition holds. Integer comparisons (I), REAL
// comparisons that jump when they hold (RT) or fail (RF, which differs once a NaN takes part),
// and the truth of an integer or BOOL cell (Z: zero, NZ: not zero) or of a REAL one (ZR, NZR).
// clang-format off
#define ZQ_REG_CONDITIONS(X)                                                  \
    X(EqI) X(NeI) X(LtI) X(LeI) X(GtI) X(GeI)                                 \
    X(EqRT) X(NeRT) X(LtRT) X(LeRT) X(GtRT) X(GeRT)                           \
    X(EqRF) X(NeRF) X(LtRF) X(LeRF) X(GtRF) X(GeRF)                           \
    X(Z) X(NZ) X(ZR) X(NZR)
// clang-format on

// The operations. Fields (RegOp): d the result cell, a b c the operands, s a shift that wraps
// an integer result into its kind's width (S: sign-extending, U: zero-extending), x and y
// targets (op indices), an exit's index or an element index's offset. Element reads take
// the array's view in a, writes its view in d and its variable in a. Function blocks take
// their instance in x and put their second result (Q) into the cell y. A Read2d takes the place of
// a MulS followed by the AddS and the element read that complete a 2-D index, b * x + c, and
// does all three (the element at b * x + c + y into d); where that element is missing or of
// another kind it does the MulS alone and goes on with the other two, which then leave. Texts
// live in boxes,
// one PlcValue per stack depth (BoxVar, BoxConstant and BoxCell fill box d; Text runs the
// text instruction s on the boxes from a on and leaves a text in box a or a number in cell d;
// Append adds box b to the text variable a in place, for v := CONCAT(v, t); ConcatInto
// writes boxes b and c into the text variable a, reusing its storage, for v := CONCAT(s, t);
// IntText writes the decimal text of the integer cell a into box d, reusing the box's storage;
// TextSize puts the length of box a's text into cell d). A unit's Call
// pushes the plain instruction it returns to, a, onto the interpreter's call stack, which the
// stack code shares, and goes on at x; its exit y is where it leaves when the stack is full
// and where it stops when the watchdog strikes (s: the call goes backward and so counts). A
// Return pops that instruction and goes on where the code after the call begins, counting
// when it goes backward from its own instruction a; with no call in progress it ends the
// scan at exit y, as End does.
// clang-format off
#define ZQ_REG_OPERATIONS(X)                                                                \
    X(Move) X(IntToReal) X(IntToBool) X(RealToBool) X(WrapS) X(WrapU) X(RealToIntS)         \
    X(RealToIntU) X(BitsToReal) X(RealBits)                                                 \
    X(AddS) X(AddU) X(SubS) X(SubU) X(MulS) X(MulU) X(DivS) X(DivU) X(ModS) X(ModU)         \
    X(AndS) X(AndU) X(OrS) X(OrU) X(XorS) X(XorU) X(NegS) X(NotS) X(NotU) X(AbsS) X(NotB)   \
    X(AddR) X(SubR) X(MulR) X(DivR) X(ModR) X(NegR) X(AbsR) X(PowR) X(MaxR) X(MinR)         \
    X(SqrtR) X(LnR) X(LogR) X(ExpR) X(SinR) X(CosR) X(TanR) X(AsinR) X(AcosR) X(AtanR)      \
    X(TruncR) X(FloorR) X(CeilR) X(RoundR)                                                  \
    X(CmpEqI) X(CmpNeI) X(CmpLtI) X(CmpLeI) X(CmpGtI) X(CmpGeI)                             \
    X(CmpEqR) X(CmpNeR) X(CmpLtR) X(CmpLeR) X(CmpGtR) X(CmpGeR)                             \
    X(LimitI) X(LimitR) X(Sel) X(Shl) X(Shr) X(Rol) X(Ror)                                  \
    X(ReadBool) X(ReadInt) X(ReadDint) X(ReadReal) X(ReadOther)                             \
    X(WriteBool) X(WriteInt) X(WriteDint) X(WriteReal) X(WriteOther)                        \
    X(Read2dBool) X(Read2dInt) X(Read2dDint) X(Read2dReal) X(Read2dOther)                   \
    X(Timer) X(Counter) X(Edge) X(BoxVar) X(BoxConstant) X(BoxCell) X(Text) X(StoreBox)      \
    X(Append) X(ConcatInto) X(IntText) X(TextSize) X(Skip)                                  \
    X(Jump) X(TickJump) X(Tick) X(Call) X(Return) X(End) X(Exit)
// clang-format on

enum class RCode : std::uint16_t {
#define ZQ_REG_ENUMERATOR(name) name,
    ZQ_REG_OPERATIONS(ZQ_REG_ENUMERATOR)
#define ZQ_REG_BRANCH(name) Br##name, Loop##name,
        ZQ_REG_CONDITIONS(ZQ_REG_BRANCH)
#undef ZQ_REG_BRANCH
#undef ZQ_REG_ENUMERATOR
            Count
};

// A branch: Br<cond> jumps to x when the condition holds; Loop<cond> first counts a backward
// transfer for the watchdog (exit y on a fault) and then does the same.
struct RegOp {
    const void* handler = nullptr;  // the loop's handler for `code`, set at the first run
    RCode code = RCode::Exit;
    std::uint8_t s = 0;  // a wrap's shift, a kind, or a function
    std::uint8_t kind = 0;
    std::uint32_t d = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// What a stack position holds where the code leaves or ends.
struct Spill {
    enum class Form : std::uint8_t { Cell, Sum, Array, Box };
    Form form = Form::Cell;
    zq_plc_types::ValueKind kind = zq_plc_types::ValueKind::Dint;
    std::uint32_t cell = 0;   // Cell, Sum; Box: the box
    std::int32_t offset = 0;  // Sum: the cell plus this, a DINT
    std::uint32_t slot = 0;   // Array: the variable whose array it is
};

// Where the code leaves for the stack interpreter (or, for End, ends the scan): the plain
// instruction to go on with, or the last one executed, and the stack at that point.
struct ExitPoint {
    std::uint32_t pc = 0;
    std::vector<Spill> stack;
};

// The elements of an array variable, read without going through the variable each time;
// renewed after each write, which may have copied a shared array first.
struct ArrayView {
    const zq_plc_types::PlcValue* items = nullptr;
    std::size_t size = 0;
};

struct VariableCell {
    std::uint32_t slot = 0;
    zq_plc_types::ValueKind kind = zq_plc_types::ValueKind::Dint;
    bool written = false;
};

struct RegisterCode {
    std::vector<RegOp> ops;
    std::vector<ExitPoint> exits;
    std::vector<Cell> cells;              // variables, then constants, then registers
    std::vector<VariableCell> variables;  // cell i holds variables[i]
    std::vector<std::uint32_t> arrays;    // array variables the code indexes, by view
    std::vector<ArrayView> views;         // their elements while a scan runs
    std::vector<std::uint32_t> texts;     // text variables it reads or writes
    std::vector<zq_plc_types::PlcValue> boxes;
    // By plain instruction: the op where the code goes on when the stack code comes there at
    // the top level with an empty stack, returning from a unit call or jumping forward, or -1.
    std::vector<std::int32_t> returns;
    // By plain instruction: the op where the code goes on when a unit's call returns there,
    // or -1, where it goes on on the stack.
    std::vector<std::int32_t> after_calls;
};

// Cell contents of a scalar and back; kinds other than the scalar ones never reach them.
inline Cell cell_of(const zq_plc_types::PlcValue& v) {
    using zq_plc_types::ValueKind;
    Cell c{.i = 0};
    switch (v.kind()) {
        case ValueKind::Bool:
            c.i = v.as_bool() ? 1 : 0;
            break;
        case ValueKind::Byte:
            c.i = v.as_byte();
            break;
        case ValueKind::Int:
            c.i = v.as_int();
            break;
        case ValueKind::Real:
            c.f = v.as_real();
            break;
        case ValueKind::Word:
            c.i = v.as_word();
            break;
        case ValueKind::Dword:
            c.i = v.as_dword();
            break;
        default:
            c.i = v.as_dint();  // Dint, Time
            break;
    }
    return c;
}

inline zq_plc_types::PlcValue value_of(Cell c, zq_plc_types::ValueKind kind) {
    using zq_plc_types::PlcValue;
    using zq_plc_types::ValueKind;
    switch (kind) {
        case ValueKind::Bool:
            return PlcValue::boolean(c.i != 0);
        case ValueKind::Byte:
            return PlcValue::byte(static_cast<std::uint8_t>(c.i));
        case ValueKind::Int:
            return PlcValue::int_(static_cast<std::int16_t>(c.i));
        case ValueKind::Real:
            return PlcValue::real(c.f);
        case ValueKind::Time:
            return PlcValue::time(static_cast<std::int32_t>(c.i));
        case ValueKind::Word:
            return PlcValue::word(static_cast<std::uint16_t>(c.i));
        case ValueKind::Dword:
            return PlcValue::dword(static_cast<std::uint32_t>(c.i));
        default:
            return PlcValue::dint(static_cast<std::int32_t>(c.i));
    }
}

// Translates `plain` (decoded instructions, jump targets absolute, the end marker last).
// `slots` are the variables' initial values, which fix their kinds.
RegisterCode translate_registers(const std::vector<Vm::Op>& plain,
                                 const std::vector<zq_plc_types::VariableSlot>& slots);

}  // namespace zq_plc_runtime::vm
