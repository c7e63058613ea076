// The interpreter loop. One case per opcode; anything longer than a few lines is an operation
// in operations.hpp. The operand stack lives in locals while the loop runs: `top` points past
// the topmost value, and every slot at or above `top` holds a scalar, so a push can construct
// in place and a pop moves out. Errors leave through `fail`, which keeps the position.

#include "zq_plc_runtime/vm.hpp"

#include <fmt/format.h>
#include <zq_plc_types/conversions.hpp>

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>

#include "operations.hpp"

namespace zq_plc_runtime::vm {

using zq_plc_types::CompiledModule;
using zq_plc_types::Opcode;
using zq_plc_types::to_bool;
using zq_plc_types::to_int;
using zq_plc_types::ValueKind;

namespace {

constexpr std::uint8_t kEnd = 0;
// Backward transfers (loop iterations, calls) between two readings of the watchdog clock.
constexpr unsigned kWatchdogInterval = 1024;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

constexpr std::uint8_t byte_of(Opcode op) { return static_cast<std::uint8_t>(op); }

// Index operands are sign-extended, so a negative one is simply out of range.
std::size_t index_operand(std::int32_t arg) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(arg));
}

std::int32_t wrap(std::int64_t n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(n)); }

// Replaces the `count` topmost values by `result`.
void reduce(PlcValue*& top, std::ptrdiff_t count, PlcValue result) {
    PlcValue* const first = top - count;
    for (PlcValue* p = first + 1; p < top; ++p) *p = PlcValue();
    *first = std::move(result);
    top = first + 1;
}

// Replaces the `count` (at least two) topmost values by the two results of a function block.
void reduce(PlcValue*& top, std::ptrdiff_t count, PlcValue first_result, PlcValue second_result) {
    PlcValue* const first = top - count;
    for (PlcValue* p = first + 2; p < top; ++p) *p = PlcValue();
    first[0] = std::move(first_result);
    first[1] = std::move(second_result);
    top = first + 2;
}

bool truth(const PlcValue& v) { return v.kind() == ValueKind::Bool ? v.as_bool() : to_bool(v); }

bool dint_pair(const PlcValue* top) {
    return top[-2].kind() == ValueKind::Dint && top[-1].kind() == ValueKind::Dint;
}

PlcValue read_io(const memory::MemoryModel& memory, std::uint32_t code) {
    const std::uint32_t area = code <= 0xFFFFFF ? 1 : code >> 28;
    const std::size_t index = code & 0xFFFFFF;
    const memory::ProcessImage* image = area == 1   ? &memory.inputs()
                                        : area == 2 ? &memory.outputs()
                                        : area == 3 ? &memory.memory()
                                                    : nullptr;
    if (image == nullptr) return PlcValue::dint(0);
    if (index >= memory::kImageSize) return PlcValue::boolean(false);
    return (*image)[index];
}

void write_io(memory::MemoryModel& memory, std::uint32_t code, PlcValue value) {
    const std::size_t index = code & 0xFFFFFF;
    switch (code <= 0xFFFFFF ? 2 : code >> 28) {
        case 1: memory.write_input(index, std::move(value)); break;
        case 2: memory.write_output(index, std::move(value)); break;
        case 3: memory.write_memory(index, std::move(value)); break;
        default: break;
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
    if (index >= list.size()) list.resize(index + 1);
    return list[index];
}

template <typename List>
void overlay(List& mine, const List& snapshot) {
    if (mine.size() < snapshot.size()) mine.resize(snapshot.size());
    std::copy(snapshot.begin(), snapshot.end(), mine.begin());
}

}  // namespace

Vm::Vm(const CompiledModule& module, std::shared_ptr<const Clock> clock)
    : memory_(module.variable_slots),
      clock_(std::move(clock)),
      stack_(std::make_unique<PlcValue[]>(kStackLimit)) {
    decode(module);
    call_stack_.reserve(kCallDepthLimit);
}

void Vm::decode(const CompiledModule& module) {
    const std::size_t count = module.instructions.size();
    const std::size_t names = module.name_constants.size();
    // The pool as texts, then as enumeration values; each half ends with the empty text that
    // an index outside the pool reads.
    constants_.reserve(2 * (names + 1));
    for (const auto& name : module.name_constants) constants_.push_back(PlcValue::string(name));
    constants_.push_back(PlcValue::string(""));
    for (const auto& name : module.name_constants) {
        constants_.push_back(PlcValue::enumeration(name));
    }
    constants_.push_back(PlcValue::enumeration(""));

    const auto callee_entry = [&](std::size_t name_index) -> std::int64_t {
        const std::string_view name =
            name_index < names ? std::string_view(module.name_constants[name_index]) : "";
        for (const auto& pou : module.pou_table) {
            if (pou.name == name) return static_cast<std::int64_t>(std::min(pou.entry_index, count));
        }
        return -1;  // calls nothing
    };

    code_.reserve(count + 1);
    for (std::size_t at = 0; at < count; ++at) {
        const auto& instruction = module.instructions[at];
        const std::int32_t operand = instruction.operand.value_or(0);
        std::int64_t arg = operand;
        switch (instruction.opcode) {
            case Opcode::Jump:
            case Opcode::JumpIfFalse: {
                const std::int64_t target = static_cast<std::int64_t>(at) + operand;
                arg = target < 0 || target >= static_cast<std::int64_t>(count)
                          ? static_cast<std::int64_t>(count)
                          : target;
                break;
            }
            case Opcode::PushString:
                arg = static_cast<std::int64_t>(std::min(index_operand(operand), names));
                break;
            case Opcode::PushEnum:
                arg = static_cast<std::int64_t>(names + 1 + std::min(index_operand(operand), names));
                break;
            case Opcode::CallPou: arg = callee_entry(index_operand(operand)); break;
            default: break;
        }
        code_.push_back({byte_of(instruction.opcode), static_cast<std::int32_t>(arg)});
    }
    code_.push_back({kEnd, 0});
}

void Vm::clear_stacks() {
    std::fill_n(stack_.get(), stack_size_, PlcValue());
    stack_size_ = 0;
    call_stack_.clear();
}

RunResult Vm::execute(Instant deadline) {
    pass_in_progress_ = false;
    clear_stacks();
    return breakpoints_.empty() ? run<false>(0, deadline, false) : run<true>(0, deadline, false);
}

RunResult Vm::step() { return debug_run(kNoDeadline, true); }

RunResult Vm::resume(Instant deadline) { return debug_run(deadline, false); }

RunResult Vm::debug_run(Instant deadline, bool stop_after_one) {
    if (pass_in_progress_) return run<true>(pc_, deadline, stop_after_one);
    clear_stacks();
    return run<true>(0, deadline, stop_after_one);
}

#define OP(name) byte_of(Opcode::name)
#define NEED(count) \
    if (top - base < (count)) [[unlikely]] goto underflow
#define PUSH(value)                                  \
    do {                                             \
        if (top == limit) [[unlikely]] goto overflow; \
        std::construct_at(top++, value);             \
    } while (false)
#define FAIL_WITH(text)         \
    do {                        \
        failure = (text);       \
        goto fail;              \
    } while (false)
#define TRANSFER(target)                                                         \
    do {                                                                         \
        const std::size_t to = (target);                                         \
        if (to <= at && --budget == 0) {                                         \
            budget = kWatchdogInterval;                                          \
            if (clock_->now() > deadline) [[unlikely]] goto watchdog;            \
        }                                                                        \
        i = to;                                                                  \
    } while (false)

// `start` is where the pass stands: a resumed pass (start != 0 or one in progress) executes
// that instruction without testing its breakpoint, which is the one it stopped before.
template <bool Debug>
RunResult Vm::run(std::size_t start, Instant deadline, bool stop_after_one) {
    const Op* const code = code_.data();
    const std::size_t end = instruction_count();
    PlcValue* const base = stack_.get();
    PlcValue* const limit = base + kStackLimit;
    PlcValue* top = base + stack_size_;
    std::size_t i = start;
    std::size_t at = start;
    std::size_t previous = pc_;
    std::size_t unguarded = pass_in_progress_ ? start : kNone;
    unsigned budget = kWatchdogInterval;
    std::string failure;
    Fault::Kind fault = Fault::Kind::Instruction;

    for (;;) {
        at = i;
        const Op op = code[at];
        if constexpr (Debug) {
            if (op.code != kEnd && at != unguarded && !breakpoints_.empty() &&
                breakpoints_.contains(at)) {
                pc_ = at;
                stack_size_ = static_cast<std::size_t>(top - base);
                pass_in_progress_ = true;
                return ExecutionState::breakpoint(at);
            }
            unguarded = kNone;
        }
        switch (op.code) {
            case kEnd: {
                pc_ = previous;
                stack_size_ = static_cast<std::size_t>(top - base);
                pass_in_progress_ = false;
                return ExecutionState::completed();
            }

            case OP(PushBool): PUSH(PlcValue::boolean(op.arg != 0)); ++i; break;
            case OP(PushInt): PUSH(PlcValue::int_(static_cast<std::int16_t>(op.arg))); ++i; break;
            case OP(PushReal): PUSH(PlcValue::real(std::bit_cast<float>(op.arg))); ++i; break;
            case OP(PushTime): PUSH(PlcValue::time(op.arg)); ++i; break;
            case OP(PushDint): PUSH(PlcValue::dint(op.arg)); ++i; break;
            case OP(PushEnum):
            case OP(PushString): PUSH(constants_[static_cast<std::size_t>(op.arg)]); ++i; break;

            case OP(LoadVar): {
                const PlcValue* value = memory_.get_by_index(index_operand(op.arg));
                if (value == nullptr) [[unlikely]] {
                    FAIL_WITH(fmt::format("LoadVar: slot {} out of range", index_operand(op.arg)));
                }
                PUSH(*value);
                ++i;
                break;
            }
            case OP(StoreVar): {
                NEED(1);
                auto stored = memory_.set_by_index(index_operand(op.arg), std::move(*--top));
                if (!stored) [[unlikely]] FAIL_WITH(std::move(stored.error()));
                ++i;
                break;
            }
            case OP(LoadIo): PUSH(read_io(memory_, static_cast<std::uint32_t>(op.arg))); ++i; break;
            case OP(StoreIo): {
                NEED(1);
                write_io(memory_, static_cast<std::uint32_t>(op.arg), std::move(*--top));
                ++i;
                break;
            }

            case OP(Add):
                NEED(2);
                if (!dint_pair(top)) goto arithmetic;
                top[-2] = PlcValue::dint(wrap(std::int64_t{top[-2].as_dint()} + top[-1].as_dint()));
                --top;
                ++i;
                break;
            case OP(Sub):
                NEED(2);
                if (!dint_pair(top)) goto arithmetic;
                top[-2] = PlcValue::dint(wrap(std::int64_t{top[-2].as_dint()} - top[-1].as_dint()));
                --top;
                ++i;
                break;
            case OP(Mul):
            case OP(Div):
            case OP(Modulo):
                NEED(2);
            arithmetic: {
                auto result = ops::arithmetic(static_cast<Opcode>(op.code), top[-2], top[-1]);
                if (!result) [[unlikely]] FAIL_WITH(std::move(result.error()));
                reduce(top, 2, std::move(*result));
                ++i;
                break;
            }
            case OP(Pow):
            case OP(Expt): NEED(2); reduce(top, 2, ops::power(top[-2], top[-1])); ++i; break;
            case OP(Neg): {
                NEED(1);
                auto result = ops::negate(top[-1]);
                if (!result) [[unlikely]] FAIL_WITH(std::move(result.error()));
                top[-1] = std::move(*result);
                ++i;
                break;
            }

            case OP(Eq):
            case OP(Ne):
            case OP(Lt):
            case OP(Le):
            case OP(Gt):
            case OP(Ge): {
                NEED(2);
                const bool holds = ops::compare(static_cast<Opcode>(op.code), top[-2], top[-1]);
                reduce(top, 2, PlcValue::boolean(holds));
                ++i;
                break;
            }

            case OP(And):
            case OP(Or):
            case OP(Xor):
                NEED(2);
                reduce(top, 2, ops::logic(static_cast<Opcode>(op.code), top[-2], top[-1]));
                ++i;
                break;
            case OP(Not): NEED(1); top[-1] = ops::logical_not(top[-1]); ++i; break;
            case OP(Shl):
            case OP(Shr):
            case OP(Rol):
            case OP(Ror):
                NEED(2);
                reduce(top, 2, ops::shift(static_cast<Opcode>(op.code), top[-2], top[-1]));
                ++i;
                break;

            case OP(Jump): TRANSFER(static_cast<std::size_t>(op.arg)); break;
            case OP(JumpIfFalse): {
                NEED(1);
                const bool go_on = truth(*--top);
                *top = PlcValue();
                if (go_on) {
                    ++i;
                } else {
                    TRANSFER(static_cast<std::size_t>(op.arg));
                }
                break;
            }
            case OP(Call): ++i; break;
            case OP(CallPou): {
                if (op.arg < 0) {
                    ++i;
                    break;
                }
                if (call_stack_.size() == kCallDepthLimit) [[unlikely]] {
                    FAIL_WITH("Call stack overflow");
                }
                call_stack_.push_back(static_cast<std::uint32_t>(at + 1));
                TRANSFER(static_cast<std::size_t>(op.arg));
                break;
            }
            case OP(Return): {
                if (call_stack_.empty()) {
                    i = end;
                    break;
                }
                const std::size_t back = call_stack_.back();
                call_stack_.pop_back();
                TRANSFER(back);
                break;
            }
            case OP(Halt): i = end; break;

            case OP(TonCall):
            case OP(TofCall):
            case OP(TpCall): {
                NEED(2);
                const std::size_t index = index_operand(op.arg);
                if (index >= kInstanceLimit) [[unlikely]] goto no_instance;
                auto& timer = instance(timers_, index);
                timer.kind = timer_kind(op.code);
                const auto out = timer.execute(truth(top[-1]), to_int(top[-2]), clock_->now());
                reduce(top, 2, PlcValue::time(out.et), PlcValue::boolean(out.q));
                ++i;
                break;
            }
            case OP(CtuCall):
            case OP(CtdCall): {
                NEED(3);
                const std::size_t index = index_operand(op.arg);
                if (index >= kInstanceLimit) [[unlikely]] goto no_instance;
                auto& counter = instance(counters_, index);
                const bool clock_input = truth(top[-1]);
                const bool reset_or_load = truth(top[-2]);
                const auto out = op.code == OP(CtuCall)
                                     ? counter.count_up(clock_input, reset_or_load, to_int(top[-3]))
                                     : counter.count_down(clock_input, reset_or_load, to_int(top[-3]));
                reduce(top, 3, PlcValue::dint(out.cv), PlcValue::boolean(out.q));
                ++i;
                break;
            }
            case OP(CtudCall): {
                NEED(5);
                const std::size_t index = index_operand(op.arg);
                if (index >= kInstanceLimit) [[unlikely]] goto no_instance;
                const auto out = instance(counters_, index).count_up_down(
                    truth(top[-1]), truth(top[-3]), truth(top[-2]), truth(top[-4]), to_int(top[-5]));
                reduce(top, 5, PlcValue::dint(out.cv), PlcValue::boolean(out.q));
                ++i;
                break;
            }
            case OP(RTrigCall):
            case OP(FTrigCall): {
                NEED(1);
                const std::size_t index = index_operand(op.arg);
                if (index >= kInstanceLimit) [[unlikely]] goto no_instance;
                const auto edge = op.code == OP(RTrigCall) ? counter::Edge::Rising : counter::Edge::Falling;
                bool previous_clk = instance(edges_, index);
                const bool q = counter::detect_edge(previous_clk, truth(top[-1]), edge);
                edges_[index] = previous_clk;
                top[-1] = PlcValue::boolean(q);
                ++i;
                break;
            }

            case OP(Sqrt):
            case OP(Ln):
            case OP(Log):
            case OP(Exp):
            case OP(Sin):
            case OP(Cos):
            case OP(Tan):
            case OP(Asin):
            case OP(Acos):
            case OP(Atan): NEED(1); top[-1] = ops::math(static_cast<Opcode>(op.code), top[-1]); ++i; break;
            case OP(Abs): NEED(1); top[-1] = ops::absolute(top[-1]); ++i; break;
            case OP(Trunc):
            case OP(Floor):
            case OP(Ceil):
            case OP(RealToInt):
                NEED(1);
                top[-1] = ops::round_to_dint(static_cast<Opcode>(op.code), top[-1]);
                ++i;
                break;

            case OP(StrLen):
            case OP(StrLeft):
            case OP(StrRight):
            case OP(StrMid):
            case OP(Concat):
            case OP(StrInsert):
            case OP(StrDelete):
            case OP(StrReplace):
            case OP(StrFind):
            case OP(IntToString):
            case OP(RealToString):
            case OP(StringToInt):
            case OP(StringToReal): {
                const Opcode text_op = static_cast<Opcode>(op.code);
                const int arity = ops::text_arity(text_op);
                NEED(arity);
                reduce(top, arity, ops::text(text_op, top - arity));
                ++i;
                break;
            }
            case OP(IntToReal):
            case OP(IntToBool):
            case OP(BoolToInt):
            case OP(WordToInt):
            case OP(DwordToInt):
            case OP(IntToWord):
            case OP(IntToDword):
            case OP(DwordToReal):
            case OP(RealToDword):
                NEED(1);
                top[-1] = ops::convert(static_cast<Opcode>(op.code), top[-1]);
                ++i;
                break;

            case OP(Sel): {
                NEED(3);
                PlcValue chosen = truth(top[-3]) ? top[-1] : top[-2];
                reduce(top, 3, std::move(chosen));
                ++i;
                break;
            }
            case OP(Mux): {
                // Takes exactly the counted values: the selector and the inputs after it.
                if (op.arg < 1) {
                    PUSH(PlcValue::dint(0));
                    ++i;
                    break;
                }
                NEED(op.arg);
                const std::int32_t k = to_int(top[-op.arg]);
                PlcValue chosen = k >= 0 && k < op.arg - 1 ? top[k + 1 - op.arg] : PlcValue::dint(0);
                reduce(top, op.arg, std::move(chosen));
                ++i;
                break;
            }
            case OP(Limit): {
                NEED(3);
                PlcValue chosen = ops::limit(top[-3], top[-2], top[-1]);
                reduce(top, 3, std::move(chosen));
                ++i;
                break;
            }
            case OP(Max):
            case OP(Min):
                NEED(2);
                reduce(top, 2, ops::extreme(static_cast<Opcode>(op.code), top[-2], top[-1]));
                ++i;
                break;
            case OP(Move): ++i; break;

            case OP(LoadArrayIndex): {
                NEED(2);
                auto element = ops::load_array_index(top[-2], top[-1]);
                if (!element) [[unlikely]] FAIL_WITH(std::move(element.error()));
                reduce(top, 2, std::move(*element));
                ++i;
                break;
            }
            case OP(StoreArrayIndex): {
                NEED(3);
                auto stored = ops::store_array_index(top[-3], top[-2], std::move(top[-1]));
                if (!stored) [[unlikely]] FAIL_WITH(std::move(stored.error()));
                top[-2] = PlcValue();
                top -= 2;
                ++i;
                break;
            }
            case OP(ArrayLen): {
                NEED(1);
                const PlcValue& v = top[-1];
                const std::size_t size = v.kind() == ValueKind::Array ? v.as_array().size() : 0;
                top[-1] = PlcValue::dint(static_cast<std::int32_t>(size));
                ++i;
                break;
            }
            case OP(LoadStructField): {
                NEED(1);
                auto field = ops::load_struct_field(top[-1], index_operand(op.arg));
                if (!field) [[unlikely]] FAIL_WITH(std::move(field.error()));
                top[-1] = std::move(*field);
                ++i;
                break;
            }
            case OP(StoreStructField): {
                NEED(2);
                auto stored =
                    ops::store_struct_field(top[-1], index_operand(op.arg), std::move(top[-2]));
                if (!stored) [[unlikely]] FAIL_WITH(std::move(stored.error()));
                top[-2] = std::move(top[-1]);
                --top;
                ++i;
                break;
            }

            default: FAIL_WITH(fmt::format("Invalid opcode {:02X}", op.code));
        }
        previous = at;
        if constexpr (Debug) {
            if (stop_after_one) {
                stack_size_ = static_cast<std::size_t>(top - base);
                pass_in_progress_ = i < end;
                pc_ = pass_in_progress_ ? i : at;
                return ExecutionState::paused();
            }
        }
    }

underflow:
    failure = "Stack underflow";
    goto fail;
overflow:
    failure = "Stack overflow";
    goto fail;
no_instance:
    failure = fmt::format("Function block instance {} out of range", index_operand(code[at].arg));
    goto fail;
watchdog:
    fault = Fault::Kind::Watchdog;
fail:
    pc_ = at;
    stack_size_ = static_cast<std::size_t>(top - base);
    pass_in_progress_ = false;
    return std::unexpected(Fault{fault, std::move(failure)});
}

#undef OP
#undef NEED
#undef PUSH
#undef FAIL_WITH
#undef TRANSFER

FbSnapshot Vm::snapshot_fb_state() const { return {timers_, counters_, edges_}; }

void Vm::restore_fb_state(const FbSnapshot& snapshot) {
    overlay(timers_, snapshot.timers);
    overlay(counters_, snapshot.counters);
    overlay(edges_, snapshot.edges);
}

std::span<const PlcValue> Vm::stack() const { return {stack_.get(), stack_size_}; }

std::span<const std::uint32_t> Vm::call_stack() const { return call_stack_; }

}  // namespace zq_plc_runtime::vm
