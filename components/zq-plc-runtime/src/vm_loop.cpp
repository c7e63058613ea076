// The interpreter loop. One handler per opcode, each ending by dispatching the next one itself
// (NEXT); anything longer than a few lines is an operation in operations.hpp. The operand
// stack (value_stack.hpp) lives in locals while the loop runs. Errors leave through `fail`,
// which keeps the position. Scans outside debugging run the code with superinstructions
// (decoded.hpp) and the fast paths of single instructions (value_stack.hpp), debugging runs
// the plain code with the general rules, so a breakpoint or a step sees every instruction and
// comparing the two runs checks every shortcut.

#include "decoded.hpp"
#include "integer_runs.hpp"
#include "operations.hpp"
#include "register_code.hpp"
#include "value_stack.hpp"
#include "zq_plc_runtime/vm.hpp"

#include <fmt/format.h>
#include <zq_plc_types/conversions.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <memory>

namespace zq_plc_runtime::vm {

using zq_plc_types::Opcode;

namespace {

// The top four bits choose the area and the low 24 the index. A code up to 0xFFFFFF has no area
// and reads the inputs: 5 is input 5, 0x20000005 is output 5. An unknown area gives DINT 0, an
// index past the image gives FALSE.
PlcValue read_io(const memory::MemoryModel& memory, std::uint32_t code) {
    const std::uint32_t area = code <= 0xFFFFFF ? 1 : code >> 28;
    const std::size_t index = code & 0xFFFFFF;
    const memory::ProcessImage* image = area == 1   ? &memory.inputs()
                                        : area == 2 ? &memory.outputs()
                                        : area == 3 ? &memory.memory()
                                                    : nullptr;
    if (image == nullptr) return PlcValue::dint(0);
    if (index >= memory::image_size) return PlcValue::boolean(false);
    return (*image)[index];
}

void write_io(memory::MemoryModel& memory, std::uint32_t code, PlcValue value) {
    const std::size_t index = code & 0xFFFFFF;
    // A code without an area means the outputs here, where read_io takes it for the inputs: 5
    // writes output 5. A value for an unknown area is dropped.
    switch (code <= 0xFFFFFF ? 2 : code >> 28) {
        case 1:
            memory.write_input(index, std::move(value));
            break;
        case 2:
            memory.write_output(index, std::move(value));
            break;
        case 3:
            memory.write_memory(index, std::move(value));
            break;
        default:
            break;
    }
}

timer::TimerKind timer_kind(std::uint8_t code) {
    if (code == byte_of(Opcode::TofCall)) return timer::TimerKind::Tof;
    if (code == byte_of(Opcode::TpCall)) return timer::TimerKind::Tp;
    return timer::TimerKind::Ton;
}

// The instance `index` of a family, created with those before it on its first call.
template <typename List>
auto instance(List& list, std::size_t index) -> decltype(list[index]) {
    // Callers test `index` against instance_limit first, because one call creates everything below
    // it: index 7 on an empty list makes eight instances. Growing may also move the elements, so a
    // reference must not be kept across calls.
    if (index >= list.size()) list.resize(index + 1);
    return list[index];
}

// AND, OR or XOR of two BOOLs.
[[gnu::always_inline]] inline bool logic_holds(std::uint8_t op, bool x, bool y) {
    if (op == byte_of(Opcode::And)) return x && y;
    if (op == byte_of(Opcode::Or)) return x || y;
    return x != y;
}

// The element a[j] or a[j + c] that the read at `op` stands for; nullptr where the plain
// instructions decide (no array, an index that is no INT or DINT or lies outside the array).
[[gnu::always_inline]] inline const PlcValue* element_at(const memory::MemoryModel& memory,
                                                         const Vm::Op* op, bool offset) {
    const PlcValue& array = *memory.get_by_index(index_operand(op->arg));
    const PlcValue* index = memory.get_by_index(index_operand(op[1].arg));
    if (array.kind() != ValueKind::Array || index == nullptr) return nullptr;
    std::int32_t position = 0;
    if (!offset) {
        position = integer(*index);
    } else {
        Integer x{};
        std::int64_t sum = 0;
        if (!integer_operand(*index, x)) return nullptr;
        const Integer c = literal_operand(op[2]);
        integer_result(op[3].code, x.value, c.value, sum);
        // The sum takes the kind the plain addition would give it, INT for two INTs and DINT for a
        // mixture, before it serves as an index.
        const bool ints = x.kind == ValueKind::Int && c.kind == ValueKind::Int;
        position = integer(integer_value(ints ? ValueKind::Int : ValueKind::Dint, sum));
    }
    const auto& items = array.as_array();
    // The sign is tested before the cast, which would turn -1 into a huge position.
    return position >= 0 && static_cast<std::size_t>(position) < items.size()
               ? &items[static_cast<std::size_t>(position)]
               : nullptr;
}

// The variable that the StoreVar `next` puts `array` back into after an element store, when
// that variable holds `array` itself and no force hides it; nullptr otherwise.
PlcValue* written_back(memory::MemoryModel& memory, const Vm::Op& next, const PlcValue& array) {
    if (next.code != byte_of(Opcode::StoreVar) || array.kind() != ValueKind::Array) return nullptr;
    const std::size_t slot = index_operand(next.arg);
    if (slot >= memory.slot_count()) return nullptr;
    PlcValue& variable = memory.stored(slot);
    // While a force hides the slot, get_by_index does not lead to the stored value, so the
    // addresses differ. Comparing the addresses of the two arrays, not their contents, tells
    // shared storage from a copy that merely looks the same.
    if (memory.get_by_index(slot) != &variable || variable.kind() != ValueKind::Array ||
        &variable.as_array() != &array.as_array()) {
        return nullptr;
    }
    return &variable;
}

}  // namespace

#define OP(name) byte_of(Opcode::name)
// A handler states this before it touches top[-1] or anything deeper, and before it changes the
// stack.
#define NEED(count)                        \
    if (top - base < (count)) [[unlikely]] \
    goto underflow
// On overflow the jump comes first, so `value` is not even evaluated and the stack stays as it
// was.
#define PUSH(value)                    \
    do {                               \
        if (top == limit) [[unlikely]] \
            goto overflow;             \
        copy_into(top++, value);       \
    } while (false)
// `fail` takes the position from `ip`, so a handler has to fail before it advances `ip`, or the
// error names the wrong instruction.
#define FAIL_WITH(text)   \
    do {                  \
        failure = (text); \
        goto fail;        \
    } while (false)
// The fast paths of single instructions (value_stack.hpp) run outside debugging only.
#define FAST(path) (!Debug && (path))
// The same index serves `code` and plain_: a superinstruction replaces the code at its first place
// but shifts nothing, so the plain form is found at the same position.
#define AT static_cast<std::size_t>(ip - code)
// Outside debugging, a scan the register code began goes back to it where the stack code
// comes to an instruction it was translated for (register_code.hpp: returns).
#define BACK_TO_REGISTERS(pc)                                                          \
    do {                                                                               \
        if constexpr (!Debug) {                                                        \
            if (registers_resumable_ && registers_->returns[pc] >= 0 && top == base && \
                call_stack_.empty() && return_to_registers((pc), budget)) {            \
                stack_size_ = 0;                                                       \
                return ExecutionState::completed(); /* run_registers goes on */        \
            }                                                                          \
        }                                                                              \
    } while (false)
// Goes to `target`. A move to the present instruction or an earlier one counts down the budget,
// and at zero the clock and the interrupt flag are looked at: with a budget of 3, on the third
// such move. Straight code does not pay for this. A move to the end marker notes `last`, because
// End itself cannot tell where the pass came from. The tests come before `ip` changes, so a
// watchdog fault names the jump.
#define TRANSFER(target)                                                              \
    do {                                                                              \
        const std::size_t to = (target);                                              \
        if (to <= AT && --budget == 0) {                                              \
            budget = watchdog_interval;                                               \
            if (clock_->now() > deadline) [[unlikely]]                                \
                goto watchdog;                                                        \
            if (interrupt && interrupt->load(std::memory_order_relaxed)) [[unlikely]] \
                goto interrupted;                                                     \
        }                                                                             \
        if (to == end) last = AT;                                                     \
        if (to > AT) BACK_TO_REGISTERS(to);                                           \
        ip = code + to;                                                               \
    } while (false)

// In debugging this is the point between two instructions. A step stops here, with `executed`
// still naming the instruction just done and AT the one to come. Otherwise the breakpoint of the
// coming instruction is tested before it runs. The end marker is left out, so that the pass can
// always finish.
#define NEXT                                                                  \
    do {                                                                      \
        if constexpr (Debug) {                                                \
            if (stop_after_one) return stop_paused(executed, AT, top - base); \
            executed = AT;                                                    \
            if (!breakpoints_.empty() && ip->code != end_marker &&            \
                breakpoints_.contains(executed))                              \
                return stop_at_breakpoint(executed, top - base);              \
        }                                                                     \
        goto* handlers[ip->code];                                             \
    } while (false)
// A binary operator: its fast path for the common operand kinds where that applies, else the
// general rule at `general`, which reads the operation from `ip->code`.
#define BINARY(name, fast_path, general) \
    L_##name : NEED(2);                  \
    if (!FAST(fast_path)) goto general;  \
    ++ip;                                \
    NEXT;
// An integer run, with a dispatch of its own like every handler.
#define FUSED(run)                                                                      \
    do {                                                                                \
        next = run_fused<run>(AT, top, limit);                                          \
        if (next == none) goto plain;                                                   \
        ip += fused::run_length(run) - 1; /* the jump or last instruction of the run */ \
        TRANSFER(next);                                                                 \
        NEXT;                                                                           \
    } while (false)

// `start` is where the pass stands: a resumed pass executes that instruction without testing
// its breakpoint, which is the one it stopped before.
template <bool Debug>
RunResult Vm::run(std::size_t start, Instant deadline, bool stop_after_one, unsigned budget,
                  bool plain_code) {
    // With `plain_code` a scan runs without superinstructions but keeps the fast paths of single
    // instructions, because those depend on Debug alone.
    const Op* const code = Debug || plain_code ? plain_.data() : fast_.data();
    const std::size_t end = instruction_count();
    PlcValue* const base = stack_.get();
    PlcValue* const limit = base + stack_limit;
    // Starts at the depth the last stop left behind, so a resumed pass finds its operands.
    PlcValue* top = base + stack_size_;
    const Op* ip = code + start;                    // the instruction to execute
    [[maybe_unused]] std::size_t executed = start;  // the one executing, for single steps
    // Running off the end comes from the last instruction, so that is the initial value. An empty
    // program has none, and pc_ then keeps its value.
    std::size_t last = end > 0 ? end - 1 : pc_;     // the last one executed when the end comes
    std::size_t next = 0;                           // where a superinstruction goes on
    const bool resumed = pass_in_progress_;         // stands on the breakpoint it stopped before
    const std::atomic<bool>* const interrupt = interrupt_.get();
    std::string failure;
    Fault::Kind fault = Fault::Kind::Instruction;

    // Each handler ends by fetching and jumping to the next one itself (NEXT), so every
    // handler has a jump of its own for the processor to predict.
    static const std::array<const void*, 256> handlers = ({
        std::array<const void*, 256> table;
        table.fill(&&L_invalid);
        table[end_marker] = &&L_End;
#define ZQ_PLC_HANDLER(name, byte, ...) table[byte] = &&L_##name;
        ZQ_PLC_OPCODES(ZQ_PLC_HANDLER)
        ZQ_PLC_SUPERINSTRUCTIONS(ZQ_PLC_HANDLER)
#undef ZQ_PLC_HANDLER
        table;
    });

    // NEXT tests only the instructions it leads to, so the first one is tested here. Without
    // `resumed`, going on from a breakpoint would stop at the same place again without executing
    // anything.
    if constexpr (Debug) {
        if (!resumed && ip->code != end_marker && breakpoints_.contains(start)) {
            return stop_at_breakpoint(start, top - base);
        }
    }
    goto* handlers[ip->code];

// The marker stands after the last instruction, which spares the handlers a test for the end. pc_
// gets the last executed instruction, not the marker's position.
L_End : {
    pc_ = last;
    stack_size_ = static_cast<std::size_t>(top - base);
    pass_in_progress_ = false;
    return ExecutionState::completed();
}

L_PushBool:
    PUSH(PlcValue::boolean(ip->arg != 0));
    ++ip;
    NEXT;
L_PushInt:
    PUSH(PlcValue::int_(static_cast<std::int16_t>(ip->arg)));
    ++ip;
    NEXT;
L_PushReal:
    // The argument carries the bits of the float, not a number to convert: 0x3F800000 is 1.0.
    PUSH(PlcValue::real(std::bit_cast<float>(ip->arg)));
    ++ip;
    NEXT;
L_PushTime:
    PUSH(PlcValue::time(ip->arg));
    ++ip;
    NEXT;
L_PushDint:
    PUSH(PlcValue::dint(ip->arg));
    ++ip;
    NEXT;
L_PushEnum:
L_PushString:
    // Here `arg` is an index into constants_, since a text does not fit into an instruction.
    PUSH(constants_[static_cast<std::size_t>(ip->arg)]);
    ++ip;
    NEXT;

L_LoadVar : {
    const PlcValue* value = memory_.get_by_index(index_operand(ip->arg));
    if (value == nullptr) [[unlikely]] {
        FAIL_WITH(fmt::format("LoadVar: slot {} out of range", index_operand(ip->arg)));
    }
    PUSH(*value);
    ++ip;
    NEXT;
}
L_StoreVar : {
    NEED(1);
    const std::size_t slot = index_operand(ip->arg);
    // With nothing forced and the kinds equal, the two values trade places and `drop` releases the
    // old one. In other cases `store` decides, which may convert the value or refuse the slot.
    if (!memory_.any_forced() && slot < memory_.slot_count() &&
        top[-1].kind() == memory_.declared_kind(slot)) {
        memory_.stored(slot).swap(top[-1]);  // the old value goes
        drop(top);
        ++ip;
        NEXT;
    }
    if (!memory_.store(slot, std::move(*--top))) [[unlikely]] {
        FAIL_WITH(memory::MemoryModel::slot_error(slot));
    }
    ++ip;
    NEXT;
}
L_LoadIo:
    PUSH(read_io(memory_, static_cast<std::uint32_t>(ip->arg)));
    ++ip;
    NEXT;
L_StoreIo : {
    NEED(1);
    write_io(memory_, static_cast<std::uint32_t>(ip->arg), std::move(*--top));
    ++ip;
    NEXT;
}

    // For these five, two DINTs or an INT with a DINT are worked out on the spot and wrap at 32
    // bits: 2147483647 + 1 gives -2147483648. Two REALs are too, except for Modulo. Other pairs,
    // such as INT with INT, and a zero divisor go on to `arithmetic`. A fast path that refuses
    // leaves the stack unchanged, so the next one can try.
    BINARY(Add, dint_arithmetic(top, std::plus<>{}) || real_arithmetic(top, std::plus<>{}),
           arithmetic)
    BINARY(Sub, dint_arithmetic(top, std::minus<>{}) || real_arithmetic(top, std::minus<>{}),
           arithmetic)
    BINARY(Mul,
           dint_arithmetic(top, std::multiplies<>{}) || real_arithmetic(top, std::multiplies<>{}),
           arithmetic)
    BINARY(Div,
           dint_arithmetic<true>(top, integer_quotient) ||
               real_arithmetic<true>(top, std::divides<>{}),
           arithmetic)
    BINARY(Modulo, dint_arithmetic<true>(top, integer_remainder), arithmetic)
arithmetic : {
    auto result = ops::arithmetic(static_cast<Opcode>(ip->code), top[-2], top[-1]);
    if (!result) [[unlikely]]
        FAIL_WITH(std::move(result.error()));
    reduce(top, 2, std::move(*result));
}
    // This stands outside the braces because NEXT is a computed goto, which runs no destructors:
    // `result` has to be gone before it. The ordinary goto in FAIL_WITH does destroy it.
    ++ip;
    NEXT;
L_Pow:
L_Expt:
    NEED(2);
    reduce(top, 2, ops::power(top[-2], top[-1]));
    ++ip;
    NEXT;
L_Neg : {
    NEED(1);
    if (FAST(real_negation(top))) {
        ++ip;
        NEXT;
    }
    auto result = ops::negate(top[-1]);
    if (!result) [[unlikely]]
        FAIL_WITH(std::move(result.error()));
    assign(top[-1], std::move(*result));
}
    ++ip;
    NEXT;

    // Only two DINTs are compared on the spot; REALs, INTs and texts go to ops::compare. That
    // gives a plain bool, so there is no failure to pass on.
    BINARY(Eq, dint_comparison(top, std::equal_to<>{}), comparison)
    BINARY(Ne, dint_comparison(top, std::not_equal_to<>{}), comparison)
    BINARY(Lt, dint_comparison(top, std::less<>{}), comparison)
    BINARY(Le, dint_comparison(top, std::less_equal<>{}), comparison)
    BINARY(Gt, dint_comparison(top, std::greater<>{}), comparison)
    BINARY(Ge, dint_comparison(top, std::greater_equal<>{}), comparison)
comparison : {
    const bool holds = ops::compare(static_cast<Opcode>(ip->code), top[-2], top[-1]);
    reduce(top, 2, PlcValue::boolean(holds));
    ++ip;
    NEXT;
}

    // Both operands have been evaluated and pushed by now, so there is no short circuit to
    // preserve.
    BINARY(And, bool_logic(top, std::logical_and<>{}), logic)
    BINARY(Or, bool_logic(top, std::logical_or<>{}), logic)
    BINARY(Xor, bool_logic(top, std::not_equal_to<>{}), logic)
logic:
    reduce(top, 2, ops::logic(static_cast<Opcode>(ip->code), top[-2], top[-1]));
    ++ip;
    NEXT;
L_Not:
    NEED(1);
    // A BOOL may be constructed over in its slot because it owns nothing; `assign` is there for
    // kinds whose old value has to be released.
    if (FAST(top[-1].kind() == ValueKind::Bool)) {
        std::construct_at(&top[-1], PlcValue::boolean(!top[-1].as_bool()));
    } else {
        assign(top[-1], ops::logical_not(top[-1]));
    }
    ++ip;
    NEXT;
L_Shl:
L_Shr:
L_Rol:
L_Ror:
    NEED(2);
    reduce(top, 2, ops::shift(static_cast<Opcode>(ip->code), top[-2], top[-1]));
    ++ip;
    NEXT;

L_Jump:
    TRANSFER(static_cast<std::size_t>(ip->arg));
    NEXT;
L_JumpIfFalse : {
    NEED(1);
    const bool go_on = truth(top[-1]);
    // The condition is read first and then dropped before TRANSFER, which can hand the scan back
    // to the registers only with an empty stack.
    drop(top);
    if (go_on) {
        ++ip;
    } else {
        TRANSFER(static_cast<std::size_t>(ip->arg));
    }
    NEXT;
}
L_Call:
    ++ip;
    NEXT;
L_CallPou : {
    // A negative target makes the call do nothing, and no return position is pushed.
    if (ip->arg < 0) {
        ++ip;
        NEXT;
    }
    // The constructor reserved room for call_depth_limit entries, so this test also keeps the push
    // below from allocating.
    if (call_stack_.size() == call_depth_limit) [[unlikely]] {
        FAIL_WITH("Call stack overflow");
    }
    // When the call is the last instruction, this is the position of the end marker; the TRANSFER
    // in Return then notes `last`.
    call_stack_.push_back(static_cast<std::uint32_t>(AT + 1));
    TRANSFER(static_cast<std::size_t>(ip->arg));
    NEXT;
}
L_Return : {
    // A return without a caller ends the pass: `ip` goes to the end marker and NEXT dispatches
    // End.
    if (call_stack_.empty()) {
        last = AT;
        ip = code + end;
        NEXT;
    }
    const std::size_t back = call_stack_.back();
    call_stack_.pop_back();
    TRANSFER(back);
    // TRANSFER tries the registers only when it moves forward, but a routine placed after its
    // caller returns backward: from 60 to 11 for a call at 10. The entry was popped before, since
    // the way back also wants an empty call stack.
    BACK_TO_REGISTERS(back);
    NEXT;
}
L_Halt:
    last = AT;
    ip = code + end;
    NEXT;

// On `none` the plain instructions run from the same place, so a run must leave stack and
// variables alone until it is certain to succeed. These ten handlers differ only in the run they
// name; jumps and stores are part of the run.
L_var_var_push:
    FUSED(fused::var_var_push);
L_var_const_push:
    FUSED(fused::var_const_push);
L_var_var_store:
    FUSED(fused::var_var_store);
L_var_const_store:
    FUSED(fused::var_const_store);
L_var_var_branch:
    FUSED(fused::var_var_branch);
L_var_const_branch:
    FUSED(fused::var_const_branch);
L_var_var_store_jump:
    FUSED(fused::var_var_store_jump);
L_var_const_store_jump:
    FUSED(fused::var_const_store_jump);
L_const_var_push:
    FUSED(fused::const_var_push);
L_const_var_store:
    FUSED(fused::const_var_store);

L_const_store:
    // The constant does not pass over the stack. It is read from plain_ because its kind follows
    // from the opcode, which the superinstruction has replaced in `code`. When the store is
    // refused, the plain code repeats both steps, so that the StoreVar fails at its own position.
    if (!memory_.store(index_operand(ip[1].arg), literal(plain_[AT]))) goto plain;
    ip += 2;
    NEXT;
L_var_store : {
    const PlcValue* value = memory_.get_by_index(index_operand(ip->arg));
    // A bad source slot and a refused store both go to `plain`, where the LoadVar or the StoreVar
    // reports the error itself.
    if (value == nullptr || !memory_.store(index_operand(ip[1].arg), *value)) goto plain;
    ip += 2;
    NEXT;
}
L_var_branch : {
    const PlcValue* value = memory_.get_by_index(index_operand(ip->arg));
    if (value == nullptr) goto plain;
    ++ip;  // the JumpIfFalse, which jumps in the plain code
    if (truth(*value)) {
        ++ip;
    } else {
        TRANSFER(static_cast<std::size_t>(ip->arg));
    }
    NEXT;
}
L_compare_branch : {
    NEED(2);
    // `ip->code` is the byte of the superinstruction; the comparison it began with stands in
    // plain_.
    const std::uint8_t operation = plain_[AT].code;
    std::int64_t holds = 0;
    if (pair_of(top, ValueKind::Dint)) {
        integer_result(operation, top[-2].as_dint(), top[-1].as_dint(), holds);
    } else {
        holds = ops::compare(static_cast<Opcode>(operation), top[-2], top[-1]);
    }
    // Both operands go only after the comparison has read them, yet before TRANSFER, which needs
    // an empty stack to return to the registers.
    drop(top);
    drop(top);
    ++ip;  // the JumpIfFalse, which jumps in the plain code
    if (holds != 0) {
        ++ip;
    } else {
        TRANSFER(static_cast<std::size_t>(ip->arg));
    }
    NEXT;
}
L_var_logic : {
    const PlcValue* value = memory_.get_by_index(index_operand(ip->arg));
    // An empty stack goes to `plain` and not to `underflow`: the plain LoadVar still succeeds, and
    // the operator after it reports the fault at its own position.
    if (top == base || value == nullptr || top[-1].kind() != ValueKind::Bool ||
        value->kind() != ValueKind::Bool) {
        goto plain;
    }
    std::construct_at(&top[-1], PlcValue::boolean(logic_holds(
                                    plain_[AT + 1].code, top[-1].as_bool(), value->as_bool())));
    ip += 2;
    NEXT;
}
L_logic_branch : {
    NEED(2);
    const auto operation = static_cast<Opcode>(plain_[AT].code);
    // For other kinds ops::logic gives a value, not a condition, so `truth` turns it into one as
    // the plain JumpIfFalse would.
    const bool holds = pair_of(top, ValueKind::Bool)
                           ? logic_holds(plain_[AT].code, top[-2].as_bool(), top[-1].as_bool())
                           : truth(ops::logic(operation, top[-2], top[-1]));
    drop(top);
    drop(top);
    ++ip;  // the JumpIfFalse, which jumps in the plain code
    if (holds) {
        ++ip;
    } else {
        TRANSFER(static_cast<std::size_t>(ip->arg));
    }
    NEXT;
}
L_var_operation:
L_var_operation_store : {
    const PlcValue* value = memory_.get_by_index(index_operand(ip->arg));
    // dint_operation works on the topmost value in place. When it refuses the kinds or the
    // operation, `plain` loads the variable and starts again, so the operand has to be untouched.
    if (top == base || value == nullptr || !dint_operation(top, *value, plain_[AT + 1].code)) {
        goto plain;
    }
    // Has to be read before `ip` moves on, while `ip->code` is still this superinstruction.
    const bool stored = ip->code == fused::var_operation_store;
    ip += 2;
    // `ip` now stands on the StoreVar, so its handler can be entered directly, without another
    // dispatch.
    if (stored) goto L_StoreVar;
    NEXT;
}
L_const_operation:
L_const_operation_store : {
    // Works like the variable form above, with the argument taken as a DINT instead of a
    // variable's value.
    if (top == base || !dint_operation(top, PlcValue::dint(ip->arg), plain_[AT + 1].code)) {
        goto plain;
    }
    const bool stored = ip->code == fused::const_operation_store;
    ip += 2;
    if (stored) goto L_StoreVar;
    NEXT;
}
// The array is not pushed; the element instruction further on reads it from its slot. Until then
// the stack is one value short of what the plain code would have, and no extra reference forces a
// store to copy the array.
L_array_ref:  // the slot exists: decoding checked it
    ++ip;
    NEXT;
L_array_ref_var : {
    const PlcValue* value = memory_.get_by_index(index_operand(ip[1].arg));
    if (value == nullptr) goto array_ref;  // the LoadVar after it fails plainly
    PUSH(*value);
    ip += 2;
    NEXT;
}
L_array_ref_var_const:
    // The run starts one place further on, after the array's own instruction. That one and the
    // three for variable, constant and operator make the 4 that `ip` advances.
    next = run_fused<fused::var_const_push>(AT + 1, top, limit);
    if (next == none) goto array_ref;
    ip += 4;
    NEXT;
L_element_at_var:
L_element_at_var_const : {
    const bool offset = ip->code == fused::element_at_var_const;
    const PlcValue* element = element_at(memory_, ip, offset);
    // Passes over the array's instruction alone, so that the index is worked out step by step and
    // the element instruction meets the problem at its own position.
    if (element == nullptr) goto array_ref;
    PUSH(*element);
    // a[j] takes three instructions: array, index and element read. a[j + c] takes five, with the
    // constant and the operator in between.
    ip += offset ? 5 : 3;
    NEXT;
}
L_element_at_var_store:
L_element_at_var_const_store : {
    const bool offset = ip->code == fused::element_at_var_const_store;
    const PlcValue* element = element_at(memory_, ip, offset);
    if (element == nullptr) goto array_ref;
    ip += offset ? 5 : 3;  // the StoreVar
    const std::size_t target = index_operand(ip->arg);
    // These are the conditions under which StoreVar itself would swap the value in without
    // converting it.
    if (memory_.any_forced() || target >= memory_.slot_count() ||
        element->kind() != memory_.declared_kind(target)) {
        PUSH(*element);  // for the StoreVar, which converts or fails as it does
        NEXT;
    }
    // `assign` takes its value as a copy, made before the old value goes, so the element stays
    // valid even if the target is the variable that holds the array.
    assign(memory_.stored(target), *element);
    ++ip;
    NEXT;
}
L_element_at_var_compare_branch:
L_element_at_var_const_compare_branch : {
    const bool offset = ip->code == fused::element_at_var_const_compare_branch;
    const PlcValue* element = element_at(memory_, ip, offset);
    if (element == nullptr) goto array_ref;
    ip += offset ? 5 : 3;  // the comparison
    if (top == base || top[-1].kind() != ValueKind::Dint || element->kind() != ValueKind::Dint) {
        PUSH(*element);  // for the comparison and its jump, which decide as they do
        NEXT;
    }
    // `ip` stands on the comparison by now, so plain_[AT] is its opcode. The value pushed earlier
    // is the left operand and the element the right one: with 3 on the stack and 5 in the array,
    // Lt holds.
    const bool holds = comparison_holds(plain_[AT].code, top[-1].as_dint(), element->as_dint());
    --top;  // a DINT: nothing to give up
    ++ip;   // the JumpIfFalse, which jumps in the plain code
    if (holds) {
        ++ip;
    } else {
        TRANSFER(static_cast<std::size_t>(ip->arg));
    }
    NEXT;
}
// The way out of the array runs when their shortcut does not apply: only the array's instruction
// is passed over, and the ones after it are dispatched one by one.
array_ref:
    ++ip;
    NEXT;
L_store_element_var_var : {  // a[j] := v in place, or the way of `array_ref`
    const std::size_t slot = index_operand(ip->arg);
    PlcValue& array = memory_.stored(slot);
    const PlcValue* index = memory_.get_by_index(index_operand(ip[1].arg));
    const PlcValue* value = memory_.get_by_index(index_operand(ip[2].arg));
    // store_scalar_element stands last because it writes; when it returns false nothing has been
    // changed, and the long way can begin afresh. The address test keeps the shortcut away from a
    // forced slot.
    if (memory_.get_by_index(slot) != &array || array.kind() != ValueKind::Array ||
        index == nullptr || value == nullptr || !store_scalar_element(array, *index, *value)) {
        goto array_ref;
    }
    ip += 5;  // past the StoreVar that put the changed copy back
    NEXT;
}
L_element_of_slot : {
    NEED(1);
    const PlcValue& array = *memory_.get_by_index(index_operand(ip->arg));
    if (array.kind() != ValueKind::Array) goto with_array_below_1;
    const std::int32_t index = integer(top[-1]);
    const auto& items = array.as_array();
    // An index outside the array is not judged here. The plain LoadArrayIndex gets the array back
    // below the index and decides with the bounds of this position.
    if (index < 0 || static_cast<std::size_t>(index) >= items.size()) goto with_array_below_1;
    assign(top[-1], items[static_cast<std::size_t>(index)]);
    ++ip;
    NEXT;
}
L_store_element_of_slot : {
    NEED(2);
    const std::size_t slot = index_operand(ip->arg);
    PlcValue& array = memory_.stored(slot);
    if (memory_.get_by_index(slot) != &array || array.kind() != ValueKind::Array) {
        goto with_array_below_2;  // forced, or no array
    }
    // The scalar store only reads its operands, so after a refusal index and value are still on
    // the stack for store_array_index, which knows the bounds and reports errors. Both write to
    // the variable itself.
    if (!store_scalar_element(array, top[-2], top[-1])) {
        auto stored = ops::store_array_index(array, top[-2], std::move(top[-1]), bounds_at(AT));
        if (!stored) [[unlikely]]
            FAIL_WITH(std::move(stored.error()));
    }
    drop(top);
    drop(top);
    ip += 2;  // the StoreVar that put the changed copy back
    NEXT;
}
L_field_of_slot : {
    const PlcValue* structure = memory_.get_by_index(index_operand(ip->arg));
    if (structure == nullptr || structure->kind() != ValueKind::Struct) goto plain;
    const auto& fields = structure->as_struct();
    const std::size_t field = index_operand(plain_[AT + 1].arg);
    // A field number past the end reads as DINT 0 instead of failing.
    PUSH(field < fields.size() ? fields[field].value : PlcValue::dint(0));
    ip += 2;
    NEXT;
}
L_store_field_of_slot : {
    const std::size_t slot = index_operand(ip->arg);
    // The address test again turns away a forced slot. After it the field is written in the
    // variable itself, and the structure does not pass over the stack.
    if (top == base || slot >= memory_.slot_count() ||
        memory_.get_by_index(slot) != &memory_.stored(slot) ||
        memory_.stored(slot).kind() != ValueKind::Struct) {
        goto plain;
    }
    (void)ops::store_struct_field(memory_.stored(slot), index_operand(plain_[AT + 1].arg),
                                  std::move(top[-1]));
    drop(top);
    // Past the load of the structure, the field store and the StoreVar that put the changed copy
    // back.
    ip += 3;
    NEXT;
}
// The array operand that `array_ref` left out, put below the operands already
// pushed, so that the plain instruction finds what it expects.
with_array_below_1:
    PUSH(*memory_.get_by_index(index_operand(ip->arg)));
    // The push leaves index, array; the rotation makes that array, index, the order LoadArrayIndex
    // expects.
    std::rotate(top - 2, top - 1, top);
    goto plain;
with_array_below_2:
    PUSH(*memory_.get_by_index(index_operand(ip->arg)));
    // Turns index, value, array into array, index, value.
    std::rotate(top - 3, top - 1, top);
    goto plain;
plain:  // the plain instruction at this place; its handler must not read `ip->code`
    // Only this one instruction is taken from plain_. Its handler ends with NEXT, which reads
    // `code` again, so shortcuts are possible from the following instruction on.
    goto* handlers[plain_[AT].code];

L_TonCall:
L_TofCall:
L_TpCall : {
    NEED(2);
    const std::size_t index = index_operand(ip->arg);
    if (index >= instance_limit) [[unlikely]]
        goto no_instance;
    auto& timer = instance(timers_, index);
    // Set on each call, because `instance` creates timers without knowing which kind the
    // instruction wants.
    timer.kind = timer_kind(ip->code);
    // IN lies on top with PT below it. The results go back as ET with Q on top, and `reduce`
    // overwrites the operands only after execute has read them.
    const auto out = timer.execute(truth(top[-1]), integer(top[-2]), clock_->now());
    reduce(top, 2, PlcValue::time(out.et), PlcValue::boolean(out.q));
    ++ip;
    NEXT;
}
L_CtuCall:
L_CtdCall : {
    NEED(3);
    const std::size_t index = index_operand(ip->arg);
    if (index >= instance_limit) [[unlikely]]
        goto no_instance;
    auto& counter = instance(counters_, index);
    // From the top down the operands are the counting input, the reset (CTU) or load (CTD) input
    // and the preset.
    const bool clock_input = truth(top[-1]);
    const bool reset_or_load = truth(top[-2]);
    const auto out = ip->code == OP(CtuCall)
                         ? counter.count_up(clock_input, reset_or_load, integer(top[-3]))
                         : counter.count_down(clock_input, reset_or_load, integer(top[-3]));
    reduce(top, 3, PlcValue::dint(out.cv), PlcValue::boolean(out.q));
    ++ip;
    NEXT;
}
L_CtudCall : {
    NEED(5);
    const std::size_t index = index_operand(ip->arg);
    if (index >= instance_limit) [[unlikely]]
        goto no_instance;
    // The second and third operands from the top change places on their way into count_up_down.
    // The deepest of the five is an integer, the other four are conditions.
    const auto out = instance(counters_, index)
                         .count_up_down(truth(top[-1]), truth(top[-3]), truth(top[-2]),
                                        truth(top[-4]), integer(top[-5]));
    reduce(top, 5, PlcValue::dint(out.cv), PlcValue::boolean(out.q));
    ++ip;
    NEXT;
}
L_RTrigCall:
L_FTrigCall : {
    NEED(1);
    const std::size_t index = index_operand(ip->arg);
    if (index >= instance_limit) [[unlikely]]
        goto no_instance;
    const auto edge = ip->code == OP(RTrigCall) ? counter::Edge::Rising : counter::Edge::Falling;
    // The flag is copied into a real bool, which detect_edge can update, and written back
    // afterwards, as a list of flags may hand out a proxy instead of a reference. Without the
    // write-back the next call would compare with an outdated input and could report the same edge
    // again.
    bool previous_clk = instance(edges_, index);
    const bool q = counter::detect_edge(previous_clk, truth(top[-1]), edge);
    edges_[index] = previous_clk;
    assign(top[-1], PlcValue::boolean(q));
    ++ip;
    NEXT;
}

L_Sqrt:
L_Ln:
L_Log:
L_Exp:
L_Sin:
L_Cos:
L_Tan:
L_Asin:
L_Acos:
L_Atan:
    NEED(1);
    assign(top[-1], ops::math(static_cast<Opcode>(ip->code), top[-1]));
    ++ip;
    NEXT;
L_Abs:
    NEED(1);
    assign(top[-1], ops::absolute(top[-1]));
    ++ip;
    NEXT;
L_Trunc:
L_Floor:
L_Ceil:
L_RealToInt:
    NEED(1);
    assign(top[-1], ops::round_to_dint(static_cast<Opcode>(ip->code), top[-1]));
    ++ip;
    NEXT;

L_StrLen:
L_StrLeft:
L_StrRight:
L_StrMid:
L_Concat:
L_StrInsert:
L_StrDelete:
L_StrReplace:
L_StrFind:
L_IntToString:
L_RealToString:
L_StringToInt:
L_StringToReal : {
    const Opcode text_op = static_cast<Opcode>(ip->code);
    // The operand count comes from the opcode table, so one handler serves the thirteen text
    // instructions. `top - arity` is the first operand: with two operands, args[0] is top[-2].
    // After a failure the operands are still on the stack, since `reduce` is not reached.
    const int arity = zq_plc_types::opcode_info(text_op).takes;
    NEED(arity);
    auto result = ops::text(text_op, top - arity);
    if (!result) [[unlikely]]
        FAIL_WITH(std::move(result.error()));
    reduce(top, arity, std::move(*result));
}
    ++ip;
    NEXT;
L_IntToReal:
L_IntToBool:
L_BoolToInt:
L_WordToInt:
L_DwordToInt:
L_IntToWord:
L_IntToDword:
L_DwordToReal:
L_RealToDword:
    NEED(1);
    assign(top[-1], ops::convert(static_cast<Opcode>(ip->code), top[-1]));
    ++ip;
    NEXT;

L_Sel : {
    NEED(3);
    // The selector lies deepest; TRUE picks the topmost value, FALSE the one below it. The choice
    // is copied out before `reduce` drops the operands.
    PlcValue chosen = truth(top[-3]) ? top[-1] : top[-2];
    reduce(top, 3, std::move(chosen));
}
    ++ip;
    NEXT;
L_Mux : {
    // Takes exactly the counted values: the selector and the inputs after it.
    if (ip->arg < 1) {
        // With no selector to take, a result is pushed all the same, because the code after it
        // expects one.
        PUSH(PlcValue::dint(0));
        ++ip;
        NEXT;
    }
    NEED(ip->arg);
    const std::int32_t k = integer(top[-ip->arg]);
    // With an argument of 4 the selector is top[-4] and the three inputs follow it: k = 1 gives
    // top[1 + 1 - 4] = top[-2], the second input. A selector below 0 or above 2 gives DINT 0.
    PlcValue chosen = k >= 0 && k < ip->arg - 1 ? top[k + 1 - ip->arg] : PlcValue::dint(0);
    reduce(top, ip->arg, std::move(chosen));
}
    ++ip;
    NEXT;
L_Limit : {
    NEED(3);
    PlcValue chosen = ops::limit(top[-3], top[-2], top[-1]);
    reduce(top, 3, std::move(chosen));
}
    ++ip;
    NEXT;
L_Max:
L_Min:
    NEED(2);
    reduce(top, 2, ops::extreme(static_cast<Opcode>(ip->code), top[-2], top[-1]));
    ++ip;
    NEXT;
L_Move:
    // The operand is already on the stack and stays there as the result.
    ++ip;
    NEXT;

L_LoadArrayIndex : {
    NEED(2);
    auto element = ops::load_array_index(top[-2], top[-1], bounds_at(AT));
    if (!element) [[unlikely]]
        FAIL_WITH(std::move(element.error()));
    reduce(top, 2, std::move(*element));
}
    ++ip;
    NEXT;
L_StoreArrayIndex : {
    NEED(3);
    // The shortcut below also does the work of the StoreVar, so debugging takes it only when
    // neither a step nor a breakpoint could stop between the two.
    if (!Debug || (!stop_after_one && !breakpoints_.contains(AT + 1))) {
        if (PlcValue* variable = written_back(memory_, plain_[AT + 1], top[-3])) {
            // The operand stack's reference goes first: the element is then written in place
            // unless a holder outside the interpreter (a snapshot, another variable) keeps the
            // old array, which copy-on-write leaves as it was.
            assign(top[-3], PlcValue());
            // The result lives only inside the if: the dispatch below may not leave its scope.
            if (auto stored =
                    ops::store_array_index(*variable, top[-2], std::move(top[-1]), bounds_at(AT));
                !stored) [[unlikely]]
                FAIL_WITH(std::move(stored.error()));
            drop(top);
            drop(top);
            drop(top);
            ip += 2;  // the StoreVar that put the changed copy back
            NEXT;
        }
    }
    // The general way changes the array on the stack, in a copy of its own if the storage is
    // shared, and leaves it there for the instruction that follows.
    auto stored = ops::store_array_index(top[-3], top[-2], std::move(top[-1]), bounds_at(AT));
    if (!stored) [[unlikely]]
        FAIL_WITH(std::move(stored.error()));
    // The changed array stays as the single result. The index's slot is cleared here because free
    // slots must hold scalars; the value was moved out of the other one.
    assign(top[-2], PlcValue());
    top -= 2;
}
    ++ip;
    NEXT;
L_ArrayLen : {
    NEED(1);
    const PlcValue& v = top[-1];
    // Anything that is not an array has length 0. The size is taken before `assign` replaces the
    // value that `v` refers to.
    const std::size_t size = v.kind() == ValueKind::Array ? v.as_array().size() : 0;
    assign(top[-1], PlcValue::dint(static_cast<std::int32_t>(size)));
    ++ip;
    NEXT;
}
L_LoadStructField : {
    NEED(1);
    auto field = ops::load_struct_field(top[-1], index_operand(ip->arg));
    if (!field) [[unlikely]]
        FAIL_WITH(std::move(field.error()));
    assign(top[-1], std::move(*field));
}
    ++ip;
    NEXT;
L_StoreStructField : {
    NEED(2);
    // The structure lies on top and the value below it, the reverse of StoreArrayIndex, where the
    // array lies deepest.
    auto stored = ops::store_struct_field(top[-1], index_operand(ip->arg), std::move(top[-2]));
    if (!stored) [[unlikely]]
        FAIL_WITH(std::move(stored.error()));
    // Moves the changed structure down over the value's slot, where it becomes the result.
    assign(top[-2], std::move(top[-1]));
    --top;
}
    ++ip;
    NEXT;

// `handlers` is filled with this label before the opcodes are entered, so a byte that no
// instruction claims ends in a fault instead of a wild jump.
L_invalid:
    FAIL_WITH(fmt::format("Invalid opcode {:02X}", ip->code));

underflow:
    failure = "Stack underflow";
    goto fail;
overflow:
    failure = "Stack overflow";
    goto fail;
no_instance:
    failure = fmt::format("Function block instance {} out of range", index_operand(ip->arg));
    goto fail;
// For this fault and the next one `failure` stays empty, as the kind says what happened. Both come
// from TRANSFER, so the position is that of the jump, call or return that used up the budget.
watchdog:
    fault = Fault::Kind::Watchdog;
    goto fail;
interrupted:
    fault = Fault::Kind::Interrupted;
fail:
    // Position and remaining operands are kept so that they can be inspected after the fault. With
    // pass_in_progress_ false, the next step or resume starts a new pass at instruction 0 instead
    // of going on from here.
    pc_ = AT;
    stack_size_ = static_cast<std::size_t>(top - base);
    pass_in_progress_ = false;
    return std::unexpected(Fault{fault, std::move(failure)});
}

#undef OP
#undef NEED
#undef FAST
#undef PUSH
#undef FAIL_WITH
#undef TRANSFER
#undef BACK_TO_REGISTERS
#undef NEXT
#undef FUSED
#undef BINARY
#undef AT

// The template is defined in this source file, so both forms are instantiated here for callers in
// other files, such as Vm::execute and Vm::debug_run.
template RunResult Vm::run<false>(std::size_t, Instant, bool, unsigned, bool);
template RunResult Vm::run<true>(std::size_t, Instant, bool, unsigned, bool);

}  // namespace zq_plc_runtime::vm
