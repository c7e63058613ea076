// The register code's loop (register_code.hpp): one handler per operation, each dispatching
// the next itself. Variables are copied into their cells when the scan starts and written back
// when it ends or leaves for the stack interpreter, which then goes on with the same scan.

#include "decoded.hpp"
#include "operations.hpp"
#include "register_code.hpp"
#include "value_stack.hpp"
#include "zq_plc_runtime/vm.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace zq_plc_runtime::vm {

using ops::saturate;
using zq_plc_types::Opcode;

namespace {

// `v` wrapped into the low 64 - `shift` bits, sign- or zero-extended.
[[gnu::always_inline]] inline std::int64_t wrap_signed(std::int64_t v, unsigned shift) {
    // The left shift is done unsigned, where pushing bits out is defined, and the right shift
    // signed, which copies the sign bit down. With shift 48 the value 40000 becomes -25536. A
    // shift of 0 changes nothing; 64 would be undefined, so op.s has to stay below it.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << shift) >> shift;
}
[[gnu::always_inline]] inline std::int64_t wrap_unsigned(std::int64_t v, unsigned shift) {
    // Both shifts are unsigned here, so zeros come in from above: -1 with shift 56 becomes 255.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(v) << shift) >> shift);
}

[[gnu::always_inline]] inline std::int64_t product(std::int64_t x, std::int64_t y) {
    // Multiplied unsigned because two 32-bit unsigned values can have a product beyond the range
    // of int64_t, where signed overflow would be undefined. The low 64 bits are the same either
    // way.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(y));
}

// The element `at` of the array when it exists and has the kind `kind`.
[[gnu::always_inline]] inline const PlcValue* element(const ArrayView& array, std::int64_t at,
                                                      ValueKind kind) {
    // The index is cut to 32 bits as DINT arithmetic would cut it, then widened to unsigned: -1
    // becomes the largest 64-bit value, so the one comparison with the size turns away negative
    // positions as well as those past the end.
    const auto position =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(at)));
    // The size test has to come first, since items[position] exists only when it passes.
    if (position >= array.size || array.items[position].kind() != kind) return nullptr;
    return &array.items[position];
}

// The text instruction of `op` on the boxes from op.a on; false when it fails or its result
// is not of the kind the translation expected.
bool text_in_boxes(const RegOp& op, PlcValue* boxes, Cell* cells) {
    // The operands lie in consecutive boxes from op.a on, the lowest first. A text result replaces
    // the first of them, while a number or truth goes to the cell op.d; op.s carries the opcode
    // itself.
    auto result = ops::text(static_cast<Opcode>(op.s), &boxes[op.a]);
    if (!result || result->kind() != static_cast<ValueKind>(op.kind)) return false;
    if (result->kind() == ValueKind::String) {
        assign(boxes[op.a], std::move(*result));
    } else {
        cells[op.d] = cell_of(*result);
    }
    return true;
}

// `box` holds `text` as a String, in the storage it already has when no other value shares it.
void set_text(PlcValue& box, std::string_view text) {
    if (box.kind() == ValueKind::String) {
        box.mutable_text().assign(text);
    } else {
        assign(box, PlcValue::string(std::string(text)));
    }
}

}  // namespace

void Vm::write_back_registers() {
    const Cell* cells = registers_->cells.data();
    for (const VariableCell& v : registers_->variables) {
        if (v.written) assign(memory_.stored(v.slot), value_of(cells[v.slot], v.kind));
    }
}

void Vm::spill_registers(std::size_t exit) {
    const Cell* cells = registers_->cells.data();
    const auto& stack = registers_->exits[exit].stack;
    for (std::size_t k = 0; k < stack.size(); ++k) {
        const Spill& s = stack[k];
        switch (s.form) {
            case Spill::Form::Cell:
                assign(stack_[k], value_of(cells[s.cell], s.kind));
                break;
            case Spill::Form::Sum:
                // The addition left out until now: cell and constant offset are summed in 64 bits
                // and wrapped to a DINT, so 2147483647 with offset 1 gives -2147483648.
                assign(stack_[k], PlcValue::dint(wrap(cells[s.cell].i + s.offset)));
                break;
            case Spill::Form::Array:
                // Read from memory, where arrays and texts stay during the scan; the form also
                // stands for a text variable whose load append() dropped. Writing back touches
                // scalar variables only, so it may come before or after the spill.
                assign(stack_[k], memory_.stored(s.slot));
                break;
            case Spill::Form::Box:
                assign(stack_[k], registers_->boxes[s.cell]);
                break;
        }
    }
    stack_size_ = stack.size();
}

#define C(field) cells[op->field]
// An indirect jump of its own in each place it is used, through the pointer stored in the next op:
// no common dispatch point and no table lookup while running.
#define NEXT goto*(++op)->handler
#define GO(index)           \
    do {                    \
        op = ops + (index); \
        goto * op->handler; \
    } while (false)
// Handlers use this before they store a result, as the stack code runs the same instruction again
// from its start.
#define LEAVE(index)    \
    do {                \
        exit = (index); \
        goto leave;     \
    } while (false)
// Only one tick in watchdog_interval reads the clock and the interrupt flag; the others cost a
// decrement and a test. `index` names the exit that describes the stack should the scan stop here.
// When both reasons hold at once the watchdog is reported, as it is tested first.
#define TICK(index)                                                        \
    do {                                                                   \
        if (--budget == 0) [[unlikely]] {                                  \
            budget = watchdog_interval;                                    \
            exit = static_cast<std::size_t>(index);                        \
            if (clock_->now() > deadline) {                                \
                fault = Fault::Kind::Watchdog;                             \
                goto stopped;                                              \
            }                                                              \
            if (interrupt && interrupt->load(std::memory_order_relaxed)) { \
                fault = Fault::Kind::Interrupted;                          \
                goto stopped;                                              \
            }                                                              \
        }                                                                  \
    } while (false)
#define UNARY(name, expression) \
    L_##name : expression;      \
    NEXT;
// One expression for both forms, computed in 64 bits and then wrapped by op->s. With s = 32,
// 2147483647 + 1 gives -2147483648 signed, and 0 - 1 gives 4294967295 unsigned.
#define SIGNED_AND_UNSIGNED(name, expression)                  \
    L_##name##S : C(d).i = wrap_signed((expression), op->s);   \
    NEXT;                                                      \
    L_##name##U : C(d).i = wrap_unsigned((expression), op->s); \
    NEXT;
// A zero divisor leaves by the exit in x before d is written, so the stack code meets the division
// with its operands intact. Dividing in 64 bits also keeps -2147483648 / -1 defined: the quotient
// 2147483648 is representable and wraps to -2147483648.
#define DIVIDING(name, expression)                            \
    L_##name##S : if (C(b).i == 0) [[unlikely]] LEAVE(op->x); \
    C(d).i = wrap_signed((expression), op->s);                \
    NEXT;                                                     \
    L_##name##U : if (C(b).i == 0) [[unlikely]] LEAVE(op->x); \
    C(d).i = wrap_unsigned((expression), op->s);              \
    NEXT;
// Each condition has two handlers: Br tests and jumps, Loop counts a tick first and serves back
// edges. A Loop op holds the tick's exit in y and the target in x, and it ticks on the last pass
// too, when the condition no longer holds.
#define BRANCH(name, holds)            \
    L_Br##name : if (holds) GO(op->x); \
    NEXT;                              \
    L_Loop##name : TICK(op->y);        \
    if (holds) GO(op->x);              \
    NEXT;
// The array is named by its place among the views, and the constant part of the index is added
// from y. A position out of range or an element of another kind leaves by the exit in x, with d
// unwritten.
#define READ(name, kind, load)                                           \
    L_Read##name : {                                                     \
        const PlcValue* e = element(views[op->a], C(b).i + op->y, kind); \
        if (e == nullptr) [[unlikely]]                                   \
            LEAVE(op->x);                                                \
        load;                                                            \
        NEXT;                                                            \
    }
// Computed as unsigned 64-bit arithmetic, whose low 32 bits equal those of the separate wrapping
// steps; row 2, stride 20, column 5 and offset -1 give position 44. On success op skips the AddS
// and the plain read that follow. When the element cannot be used, this op acts as the MulS it
// replaced and goes on to those two, so that the plain read fails the same check and leaves by its
// own exit; x holds the stride here, so this op has none.
#define READ_2D(name, kind, load)                                                         \
    L_Read2d##name : {                                                                    \
        const auto row = static_cast<std::uint64_t>(C(b).i);                              \
        const auto stride = static_cast<std::uint64_t>(static_cast<std::int64_t>(op->x)); \
        const PlcValue* e =                                                               \
            element(views[op->a],                                                         \
                    static_cast<std::int64_t>(                                            \
                        row * stride + static_cast<std::uint64_t>(C(c).i) +               \
                        static_cast<std::uint64_t>(static_cast<std::int64_t>(op->y))),    \
                    kind);                                                                \
        if (e == nullptr) [[unlikely]] {                                                  \
            /* the product into the sum's operand that is not the column */               \
            cells[op[1].a == op->c ? op[1].b : op[1].a].i =                               \
                wrap_signed(product(C(b).i, op->x), 32);                                  \
            NEXT;                                                                         \
        }                                                                                 \
        load;                                                                             \
        op += 2;                                                                          \
        NEXT;                                                                             \
    }
// The position is worked out before mutable_array() is called, because that may hand back other
// storage than the view points to. The view is moved to it afterwards, so that later reads see the
// written array. d names the view, a the variable's slot.
#define WRITE(name, kind, value)                                            \
    L_Write##name : {                                                       \
        ArrayView& view = views[op->d];                                     \
        const PlcValue* e = element(view, C(b).i + op->y, kind);            \
        if (e == nullptr) [[unlikely]]                                      \
            LEAVE(op->x);                                                   \
        const auto position = static_cast<std::size_t>(e - view.items);     \
        auto& items = memory_.stored(op->a).mutable_array();                \
        std::construct_at(&items[position], value); /* replaces a scalar */ \
        view.items = items.data();                                          \
        NEXT;                                                               \
    }

// The rest of the scan on the stack code from `pc`, the stack already spilled.
RunResult Vm::go_on_in_stack_code(std::size_t pc, Instant deadline, unsigned budget) {
    write_back_registers();
    return run<false>(pc, deadline, false, budget, inside_array_run_[pc]);
}

// The variables into their cells and the arrays' views; false when one holds a value of
// another kind (a text stored into a number, say), which leaves the scan to the stack code.
bool Vm::load_registers() {
    RegisterCode& code = *registers_;
    Cell* const cells = code.cells.data();
    for (const VariableCell& v : code.variables) {
        const PlcValue& value = memory_.stored(v.slot);
        if (value.kind() != v.kind) return false;
        cells[v.slot] = cell_of(value);
    }
    // Views hold bare pointers into the arrays' storage, so they are taken anew at every entry:
    // the stack code may have given a variable another array since.
    code.views.resize(code.arrays.size());
    for (std::size_t k = 0; k < code.arrays.size(); ++k) {
        const PlcValue& array = memory_.stored(code.arrays[k]);
        if (array.kind() != ValueKind::Array) return false;
        code.views[k] = {array.as_array().data(), array.as_array().size()};
    }
    // Texts have no cell. Their kind is checked here because handlers such as Append call text()
    // on the variable without testing it.
    for (const std::uint32_t slot : code.texts) {
        if (memory_.stored(slot).kind() != ValueKind::String) return false;
    }
    return true;
}

// Called by the stack code where it comes to `pc`, an instruction the register code goes on
// from, at the top level with an empty stack: true when it does, its cells loaded.
bool Vm::return_to_registers(std::size_t pc, unsigned budget) {
    // With a variable forced, the scan stays on the stack code. Otherwise the cells are loaded
    // again, because the stack code may have changed variables in memory since they were written
    // back.
    if (memory_.any_forced() || !load_registers()) return false;
    resume_op_ = static_cast<std::size_t>(registers_->returns[pc]);
    // The budget doubles as the signal: once it is set, run_registers goes on from resume_op_ when
    // the stack code's run has ended.
    resume_budget_ = budget;
    return true;
}

// Each return to the register code ends the stack code's run and starts the register code's
// anew here, so that a loop around a call does not deepen the native stack.
RunResult Vm::run_registers(Instant deadline) {
    registers_resumable_ = true;
    resume_budget_.reset();
    RunResult result = load_registers() ? run_registers_from(0, deadline, watchdog_interval)
                                        : run<false>(0, deadline, false);
    while (resume_budget_) {
        const unsigned budget = *resume_budget_;
        // Cleared before the run, so the loop goes round again only if the stack code asks for
        // another return. The result of a run that ended in such a request is overwritten by the
        // next.
        resume_budget_.reset();
        result = run_registers_from(resume_op_, deadline, budget);
    }
    registers_resumable_ = false;
    return result;
}

RunResult Vm::run_registers_from(std::size_t first, Instant deadline, unsigned budget) {
    RegisterCode& code = *registers_;
    Cell* const cells = code.cells.data();
    ArrayView* const views = code.views.data();
    PlcValue* const boxes = code.boxes.data();

    // Label addresses exist only inside this function, so the table is built here, once. It is
    // filled by position: the operations first, then Br and Loop for each condition, which has to
    // be the order of RCode.
    static const std::array<const void*, static_cast<std::size_t>(RCode::Count)> handlers = ({
        std::array<const void*, static_cast<std::size_t>(RCode::Count)> table{};
        std::size_t k = 0;
#define ZQ_REG_HANDLER(name) table[k++] = &&L_##name;
#define ZQ_REG_BRANCH_HANDLER(name) \
    table[k++] = &&L_Br##name;      \
    table[k++] = &&L_Loop##name;
        ZQ_REG_OPERATIONS(ZQ_REG_HANDLER)
        ZQ_REG_CONDITIONS(ZQ_REG_BRANCH_HANDLER)
#undef ZQ_REG_BRANCH_HANDLER
#undef ZQ_REG_HANDLER
        table;
    });

    const RegOp* const ops = code.ops.data();
    const RegOp* op = ops + first;
    const std::atomic<bool>* const interrupt = interrupt_.get();
    std::size_t exit = 0;
    Fault::Kind fault = Fault::Kind::Watchdog;
    // The first run puts the handler addresses into the ops; later runs see that from the first op
    // and skip the loop. There has to be at least one op.
    if (code.ops.front().handler == nullptr) {
        for (RegOp& each : code.ops) each.handler = handlers[static_cast<std::size_t>(each.code)];
    }
    goto * op->handler;

    // Integers, times and truths use a cell's i, REALs its f, and nothing here checks which
    // applies. Truths are exactly 0 or 1, which NotB needs to flip them. Results are worked out
    // before d is written, so d may be an operand's cell.
    UNARY(Move, C(d) = C(a))
    UNARY(IntToReal, C(d).f = static_cast<float>(C(a).i))
    UNARY(IntToBool, C(d).i = C(a).i != 0)
    UNARY(RealToBool, C(d).i = C(a).f != 0.0f)
    UNARY(WrapS, C(d).i = wrap_signed(C(a).i, op->s))
    UNARY(WrapU, C(d).i = wrap_unsigned(C(a).i, op->s))
    UNARY(RealToIntS, C(d).i = wrap_signed(saturate(C(a).f), op->s))
    UNARY(RealToIntU, C(d).i = wrap_unsigned(saturate(C(a).f), op->s))
    UNARY(BitsToReal, C(d).f = std::bit_cast<float>(static_cast<std::uint32_t>(C(a).i)))
    UNARY(RealBits, C(d).i = std::bit_cast<std::uint32_t>(C(a).f))

    SIGNED_AND_UNSIGNED(Add, C(a).i + C(b).i)
    SIGNED_AND_UNSIGNED(Sub, C(a).i - C(b).i)
    SIGNED_AND_UNSIGNED(Mul, product(C(a).i, C(b).i))
    DIVIDING(Div, C(a).i / C(b).i)
    DIVIDING(Mod, C(a).i % C(b).i)
    SIGNED_AND_UNSIGNED(And, C(a).i & C(b).i)
    SIGNED_AND_UNSIGNED(Or, C(a).i | C(b).i)
    SIGNED_AND_UNSIGNED(Xor, C(a).i ^ C(b).i)
    UNARY(NegS, C(d).i = wrap_signed(-C(a).i, op->s))
    UNARY(NotS, C(d).i = wrap_signed(~C(a).i, op->s))
    UNARY(NotU, C(d).i = wrap_unsigned(~C(a).i, op->s))
    UNARY(AbsS, C(d).i = wrap_signed(std::abs(C(a).i), op->s))
    UNARY(NotB, C(d).i = C(a).i ^ 1)

    UNARY(AddR, C(d).f = C(a).f + C(b).f)
    UNARY(SubR, C(d).f = C(a).f - C(b).f)
    UNARY(MulR, C(d).f = C(a).f * C(b).f)
    UNARY(DivR, C(d).f = C(b).f == 0.0f ? std::numeric_limits<float>::quiet_NaN() : C(a).f / C(b).f)
    UNARY(ModR, C(d).f = std::fmod(C(a).f, C(b).f))
    UNARY(NegR, C(d).f = -C(a).f)
    UNARY(AbsR, C(d).f = std::fabs(C(a).f))
    UNARY(PowR, C(d).f = std::pow(C(a).f, C(b).f))
    UNARY(MaxR, C(d).f = ops::real_max(C(a).f, C(b).f))
    UNARY(MinR, C(d).f = ops::real_min(C(a).f, C(b).f))
    UNARY(SqrtR, C(d).f = std::sqrt(C(a).f))
    UNARY(LnR, C(d).f = std::log(C(a).f))
    UNARY(LogR, C(d).f = std::log10(C(a).f))
    UNARY(ExpR, C(d).f = std::exp(C(a).f))
    UNARY(SinR, C(d).f = std::sin(C(a).f))
    UNARY(CosR, C(d).f = std::cos(C(a).f))
    UNARY(TanR, C(d).f = std::tan(C(a).f))
    UNARY(AsinR, C(d).f = std::asin(C(a).f))
    UNARY(AcosR, C(d).f = std::acos(C(a).f))
    UNARY(AtanR, C(d).f = std::atan(C(a).f))
    UNARY(TruncR, C(d).i = saturate(C(a).f))
    UNARY(RoundR, C(d).i = saturate(ops::round_half_even(C(a).f)))
    UNARY(FloorR, C(d).i = saturate(std::floor(C(a).f)))
    UNARY(CeilR, C(d).i = saturate(std::ceil(C(a).f)))

    UNARY(CmpEqI, C(d).i = C(a).i == C(b).i)
    UNARY(CmpNeI, C(d).i = C(a).i != C(b).i)
    UNARY(CmpLtI, C(d).i = C(a).i < C(b).i)
    UNARY(CmpLeI, C(d).i = C(a).i <= C(b).i)
    UNARY(CmpGtI, C(d).i = C(a).i > C(b).i)
    UNARY(CmpGeI, C(d).i = C(a).i >= C(b).i)
    UNARY(CmpEqR, C(d).i = C(a).f == C(b).f)
    UNARY(CmpNeR, C(d).i = !(C(a).f == C(b).f))
    UNARY(CmpLtR, C(d).i = C(a).f < C(b).f)
    UNARY(CmpLeR, C(d).i = C(a).f <= C(b).f)
    UNARY(CmpGtR, C(d).i = C(a).f > C(b).f)
    UNARY(CmpGeR, C(d).i = C(a).f >= C(b).f)

    // LIMIT compares as REALs and keeps the kind of the operand it chooses.
L_LimitI : {
    // The lower bound is tested first and wins when the bounds cross: 10, 5, 3 gives 10. Large
    // integers lose digits as floats, so an input of 16777217 counts as equal to a maximum of
    // 16777216 and is kept.
    const auto mn = static_cast<float>(C(a).i);
    const auto in = static_cast<float>(C(b).i);
    C(d) = mn > in ? C(a) : in > static_cast<float>(C(c).i) ? C(c) : C(b);
    NEXT;
}
    // A NaN input fails both comparisons and comes out unchanged. The shifts and rotations further
    // down work on the low 32 bits and take the count modulo 32, so a count of 33 moves by one;
    // Shr brings in zeros, turning -1 shifted by one into 2147483647.
    UNARY(LimitR, C(d) = C(a).f > C(b).f ? C(a) : C(b).f > C(c).f ? C(c) : C(b))
    UNARY(Sel, C(d) = C(a).i != 0 ? C(c) : C(b))
    UNARY(Shl,
          C(d).i = static_cast<std::int32_t>(static_cast<std::uint32_t>(C(a).i) << (C(b).i & 31)))
    UNARY(Shr,
          C(d).i = static_cast<std::int32_t>(static_cast<std::uint32_t>(C(a).i) >> (C(b).i & 31)))
    UNARY(Rol, C(d).i = static_cast<std::int32_t>(
                   std::rotl(static_cast<std::uint32_t>(C(a).i), static_cast<int>(C(b).i & 31))))
    UNARY(Ror, C(d).i = static_cast<std::int32_t>(
                   std::rotr(static_cast<std::uint32_t>(C(a).i), static_cast<int>(C(b).i & 31))))

    READ(Bool, ValueKind::Bool, C(d).i = e->as_bool())
    READ(Int, ValueKind::Int, C(d).i = e->as_int())
    READ(Dint, ValueKind::Dint, C(d).i = e->as_dint())
    READ(Real, ValueKind::Real, C(d).f = e->as_real())
    READ(Other, static_cast<ValueKind>(op->kind), C(d) = cell_of(*e))
    READ_2D(Bool, ValueKind::Bool, C(d).i = e->as_bool())
    READ_2D(Int, ValueKind::Int, C(d).i = e->as_int())
    READ_2D(Dint, ValueKind::Dint, C(d).i = e->as_dint())
    READ_2D(Real, ValueKind::Real, C(d).f = e->as_real())
    READ_2D(Other, static_cast<ValueKind>(op->kind), C(d) = cell_of(*e))
    WRITE(Bool, ValueKind::Bool, PlcValue::boolean(C(c).i != 0))
    WRITE(Int, ValueKind::Int, PlcValue::int_(static_cast<std::int16_t>(C(c).i)))
    WRITE(Dint, ValueKind::Dint, PlcValue::dint(static_cast<std::int32_t>(C(c).i)))
    WRITE(Real, ValueKind::Real, PlcValue::real(C(c).f))
    WRITE(Other, static_cast<ValueKind>(op->kind), value_of(C(c), static_cast<ValueKind>(op->kind)))

    // Instances come into being with those before them at their first call.
L_Timer : {
    const auto index = static_cast<std::size_t>(op->x);
    if (index >= timers_.size()) timers_.resize(index + 1);
    timer::TimerInstance& timer = timers_[index];
    timer.kind = static_cast<timer::TimerKind>(op->s);
    const auto out = timer.execute(C(b).i != 0, static_cast<std::int32_t>(C(a).i), clock_->now());
    // d and y are the registers of the operands' own depths, so they are written only after
    // execute() has taken its inputs.
    C(d).i = out.et;
    cells[op->y].i = out.q;
    NEXT;
}
L_Counter : {
    const auto index = static_cast<std::size_t>(op->x);
    if (index >= counters_.size()) counters_.resize(index + 1);
    const auto preset = static_cast<std::int32_t>(C(a).i);
    const auto out = op->s == byte_of(Opcode::CtuCall) - byte_of(Opcode::TonCall)
                         ? counters_[index].count_up(C(c).i != 0, C(b).i != 0, preset)
                         : counters_[index].count_down(C(c).i != 0, C(b).i != 0, preset);
    C(d).i = out.cv;
    cells[op->y].i = out.q;
    NEXT;
}
L_Edge : {
    const auto index = static_cast<std::size_t>(op->x);
    if (index >= edges_.size()) edges_.resize(index + 1);
    const auto edge = op->s == byte_of(Opcode::RTrigCall) - byte_of(Opcode::TonCall)
                          ? counter::Edge::Rising
                          : counter::Edge::Falling;
    bool previous_clk = edges_[index];
    C(d).i = counter::detect_edge(previous_clk, C(c).i != 0, edge);
    edges_[index] = previous_clk;
    NEXT;
}

L_BoxVar:
    assign(boxes[op->d], memory_.stored(op->a));
    NEXT;
L_BoxConstant:
    assign(boxes[op->d], constants_[op->a]);
    NEXT;
L_BoxCell:
    assign(boxes[op->d], value_of(C(a), static_cast<ValueKind>(op->kind)));
    NEXT;
L_Text:
    if (!text_in_boxes(*op, boxes, cells)) [[unlikely]]
        LEAVE(op->x);  // the stack code does it again, with its error
    NEXT;
L_Append : {
    PlcValue& target = memory_.stored(op->a);
    const std::string& tail = boxes[op->b].text();
    if (target.text().size() + tail.size() > ops::text_limit) [[unlikely]]
        LEAVE(op->x);  // the stack code fails it
    target.mutable_text().append(tail);
    NEXT;
}
L_ConcatInto : {
    const std::string& head = boxes[op->b].text();
    const std::string& tail = boxes[op->c].text();
    if (head.size() + tail.size() > ops::text_limit) [[unlikely]]
        LEAVE(op->x);  // the stack code fails it
    // Should a box share the variable's storage, the variable is copied first and the box
    // keeps the old text, so head and tail stay valid.
    std::string& target = memory_.stored(op->a).mutable_text();
    target.assign(head);
    target.append(tail);
    NEXT;
}
L_IntText : {
    // The longest result is -2147483648 with 11 characters, so the buffer cannot run out and
    // end.ec needs no test.
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.begin(), digits.end(), static_cast<std::int32_t>(C(a).i));
    set_text(boxes[op->d], std::string_view(digits.data(), end.ptr));
    NEXT;
}
L_TextSize:
    C(d).i = static_cast<std::int64_t>(boxes[op->a].text().size());
    NEXT;
L_Skip:
    NEXT;
L_StoreBox:
    // Moved out of the box, since the translation pops this operand and later code fills the box
    // again before reading it.
    assign(memory_.stored(op->a), std::move(boxes[op->b]));
    NEXT;

L_Jump:
    GO(op->x);
L_TickJump:
    TICK(op->y);
    GO(op->x);
L_Tick:
    TICK(op->y);
    NEXT;

    // REAL comparisons come in two sets. RT jumps when the comparison holds and RF when it does
    // not, and an RF cannot be replaced by the opposite RT: with a NaN, LtRT and GeRT both fall
    // through, while LtRF jumps.
    BRANCH(EqI, C(a).i == C(b).i)
    BRANCH(NeI, C(a).i != C(b).i)
    BRANCH(LtI, C(a).i < C(b).i)
    BRANCH(LeI, C(a).i <= C(b).i)
    BRANCH(GtI, C(a).i > C(b).i)
    BRANCH(GeI, C(a).i >= C(b).i)
    BRANCH(EqRT, C(a).f == C(b).f)
    BRANCH(NeRT, !(C(a).f == C(b).f))
    BRANCH(LtRT, C(a).f < C(b).f)
    BRANCH(LeRT, C(a).f <= C(b).f)
    BRANCH(GtRT, C(a).f > C(b).f)
    BRANCH(GeRT, C(a).f >= C(b).f)
    BRANCH(EqRF, !(C(a).f == C(b).f))
    BRANCH(NeRF, C(a).f == C(b).f)
    BRANCH(LtRF, !(C(a).f < C(b).f))
    BRANCH(LeRF, !(C(a).f <= C(b).f))
    BRANCH(GtRF, !(C(a).f > C(b).f))
    BRANCH(GeRF, !(C(a).f >= C(b).f))
    BRANCH(Z, C(a).i == 0)
    BRANCH(NZ, C(a).i != 0)
    BRANCH(ZR, C(a).f == 0.0f)
    BRANCH(NZR, C(a).f != 0.0f)

L_Call:
    if (call_stack_.size() == call_depth_limit) [[unlikely]]
        LEAVE(op->y);  // the stack code fails the call
    // What is pushed is the plain position after the call, not an op index, so that the stack code
    // can perform the return as well.
    call_stack_.push_back(op->a);
    // s marks a call to code at or before the call, which counts as a backward jump, so that
    // recursion reaches the watchdog.
    if (op->s != 0) TICK(op->y);
    GO(op->x);
L_Return : {
    if (call_stack_.empty()) goto L_End;
    const std::uint32_t back = call_stack_.back();
    call_stack_.pop_back();
    if (back <= op->a) TICK(op->y);
    // -1 means that the code after this call was not translated for an empty stack; the caller
    // then goes on in the stack code.
    const std::int32_t after = code.after_calls[back];
    if (after < 0) [[unlikely]] {
        spill_registers(static_cast<std::size_t>(op->y));  // an empty stack
        return go_on_in_stack_code(back, deadline, budget);
    }
    GO(after);
}

L_Exit:
    LEAVE(op->x);
L_End:
    write_back_registers();
    spill_registers(static_cast<std::size_t>(op->y));
    pc_ = code.exits[static_cast<std::size_t>(op->y)].pc;
    pass_in_progress_ = false;
    return ExecutionState::completed();
leave:
    spill_registers(exit);
    return go_on_in_stack_code(code.exits[exit].pc, deadline, budget);
stopped:
    // A scan stopped by the watchdog or an interrupt keeps what its variables had reached: nothing
    // is rolled back.
    write_back_registers();
    spill_registers(exit);
    pc_ = code.exits[exit].pc;
    pass_in_progress_ = false;
    return std::unexpected(Fault{fault, {}});
}

#undef C
#undef NEXT
#undef GO
#undef LEAVE
#undef TICK
#undef UNARY
#undef SIGNED_AND_UNSIGNED
#undef DIVIDING
#undef BRANCH
#undef READ
#undef READ_2D
#undef WRITE

}  // namespace zq_plc_runtime::vm
