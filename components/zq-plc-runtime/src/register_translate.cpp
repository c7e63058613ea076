// From decoded stack instructions to register code (register_code.hpp), in one pass in
// instruction order. The stack is followed as a list of operands that are not computed yet
// (a variable, a constant, a register, a variable plus a constant, an array variable), so that
// loads and literals become operands of the operation that takes them and a store becomes the
// destination of the operation before it. Where control flow meets, every operand sits in the
// register of its depth, and all ways into an instruction must agree on the kinds there.

#include "decoded.hpp"
#include "integer_runs.hpp"
#include "operations.hpp"
#include "register_code.hpp"
#include "zq_plc_runtime/memory.hpp"

#include <zq_plc_types/opcode.hpp>

#include <algorithm>
#include <bit>
#include <optional>

namespace zq_plc_runtime::vm {

using zq_plc_types::Opcode;
using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

using ops::is_integer_kind;

namespace {

// Deeper stacks leave for the stack interpreter, which fails them as it does.
constexpr std::size_t register_count = 64;
// Longest loop condition copied to the loop's end.
constexpr std::size_t longest_header = 8;
// Most variables followed back to the values they were copied from at once (see copied_cell).
constexpr std::size_t longest_copy_list = 16;

bool is_scalar_kind(ValueKind k) {
    return k == ValueKind::Bool || k == ValueKind::Real || is_integer_kind(k);
}

bool is_signed_kind(ValueKind k) {
    return k == ValueKind::Int || k == ValueKind::Dint || k == ValueKind::Time;
}

int width_of(ValueKind k) {
    switch (k) {
        case ValueKind::Byte:
            return 8;
        case ValueKind::Int:
        case ValueKind::Word:
            return 16;
        case ValueKind::Bool:
            return 1;
        default:
            return 32;
    }
}

std::uint8_t shift_of(ValueKind k) {
    // Makes the shift for wrap_signed and wrap_unsigned: 48 for INT, 56 for BYTE, 32 for DINT.
    return static_cast<std::uint8_t>(64 - width_of(k));
}

// Every value of `from` is a value of `to` unchanged.
bool fits_in(ValueKind from, ValueKind to) {
    if (from == ValueKind::Bool) return true;
    if (is_signed_kind(to)) {
        // An unsigned value needs a wider signed kind: WORD fits into DINT (16 < 32) but not into
        // INT, where 65535 would turn negative. Equal widths do when both kinds are signed.
        return is_signed_kind(from) ? width_of(from) <= width_of(to)
                                    : width_of(from) < width_of(to);
    }
    return !is_signed_kind(from) && width_of(from) <= width_of(to);
}

// A value of the kind for asking the operations which kind their result has.
PlcValue sample(ValueKind k) {
    // The value is 1 and not 0 because callers take the kind from the result without testing for
    // failure, and a zero sample could make a division or modulo fail.
    return k == ValueKind::Real ? PlcValue::real(1.0f) : value_of(Cell{.i = 1}, k);
}

RCode signed_or_not(RCode s, ValueKind k) {
    // Counts on each unsigned code standing directly after its signed twin in RCode; `s` has to be
    // the signed one. Where there is no twin, as for NegS, this must not be used.
    return static_cast<RCode>(static_cast<int>(s) + (is_signed_kind(k) ? 0 : 1));
}

// Operations whose last step is wrap_signed by op->s. A store may raise s on these and so narrow
// the result to the variable's width without an op of its own, since wrapping to 32 bits and then
// to 16 gives the same as wrapping to 16 at once.
constexpr bool wraps_signed(RCode c) {
    switch (c) {
        case RCode::WrapS:
        case RCode::RealToIntS:
        case RCode::AddS:
        case RCode::SubS:
        case RCode::MulS:
        case RCode::DivS:
        case RCode::ModS:
        case RCode::AndS:
        case RCode::OrS:
        case RCode::XorS:
        case RCode::NegS:
        case RCode::NotS:
        case RCode::AbsS:
            return true;
        default:
            return false;
    }
}

constexpr bool wraps_unsigned(RCode c) {
    switch (c) {
        case RCode::WrapU:
        case RCode::RealToIntU:
        case RCode::AddU:
        case RCode::SubU:
        case RCode::MulU:
        case RCode::DivU:
        case RCode::ModU:
        case RCode::AndU:
        case RCode::OrU:
        case RCode::XorU:
        case RCode::NotU:
            return true;
        default:
            return false;
    }
}

// Whether the op's result goes to its cell d (and so may go to a variable's instead).
constexpr bool writes_cell(RCode c) {
    // Depends on the order of RCode: everything up to ReadOther has a cell as its result. Text has
    // one only when it yields a number or a truth; a text result is stored through its box and is
    // not asked about here.
    return c <= RCode::ReadOther || c == RCode::Timer || c == RCode::Counter || c == RCode::Edge ||
           c == RCode::Text;
}

// Conditions in the order of ZQ_REG_CONDITIONS.
enum class Cond : std::uint8_t {
#define ZQ_REG_COND(name) name,
    ZQ_REG_CONDITIONS(ZQ_REG_COND)
#undef ZQ_REG_COND
};

RCode branch_code(Cond c) {
    return static_cast<RCode>(static_cast<int>(RCode::BrEqI) + 2 * static_cast<int>(c));
}

bool is_branch(RCode code) {
    return code >= RCode::BrEqI && code < RCode::Count;
}

Cond condition_of(RCode branch) {
    return static_cast<Cond>((static_cast<int>(branch) - static_cast<int>(RCode::BrEqI)) / 2);
}

// The condition that holds exactly when `c` does not.
Cond negation(Cond c) {
    const int n = static_cast<int>(c);
    if (c <= Cond::GeI) {
        // In the order Eq, Ne, Lt, Le, Gt, Ge: the opposite of Lt is Ge, and so on, which holds
        // for integers because any two of them are ordered.
        constexpr Cond opposite[] = {Cond::NeI, Cond::EqI, Cond::GeI,
                                     Cond::GtI, Cond::LeI, Cond::LtI};
        return opposite[n];
    }
    // For REALs the opposite of a comparison is its RF form six places on, and back again. Turning
    // LtRT into GeRT would be wrong for a NaN, for which neither holds.
    if (c <= Cond::GeRF) return static_cast<Cond>(n < static_cast<int>(Cond::EqRF) ? n + 6 : n - 6);
    constexpr Cond truth[] = {Cond::NZ, Cond::Z, Cond::NZR, Cond::ZR};
    return truth[n - static_cast<int>(Cond::Z)];
}

// Where a target field of an op points while the translation runs.
enum class Target : std::uint8_t { Op, Pc, Tail };

// Runs the plain code symbolically: run() goes through the instructions, arrive() decides whether
// and with which operands one is reached, and instruction() changes stack_ and emits ops. An
// operand on stack_ says where its value is at run time, not what it is. Whatever cannot be
// translated ends the current way with an Exit op, and translation picks up again at the next
// entry whose operand kinds are known. An object serves for one run(), which moves the result out.
class Translator {
  public:
    // The last element of `plain` is not translated: count_ leaves it out, and a jump target of
    // count_ or more counts as the end of the code. `plain` must not be empty, or the subtraction
    // would wrap.
    Translator(const std::vector<Vm::Op>& plain,
               const std::vector<zq_plc_types::VariableSlot>& slots)
        : plain_(plain),
          count_(plain.size() - 1),
          entries_(count_ + 1, false),
          in_loop_(count_ + 1, false),
          recorded_(count_ + 1),
          op_at_(count_ + 1, -1),
          used_(slots.size(), false),
          written_(slots.size(), false) {
        for (const auto& slot : slots) {
            kinds_.push_back(slot.initial_value.kind());
            element_kinds_.push_back(element_kind(slot.initial_value));
        }
        // The cells are laid out as one per variable slot, then the registers, then the scratch
        // cells, with constants appended behind them. With 10 slots that is 0 to 9, 10 to 73, 74
        // to 137, and constants from 138 on; is_constant and note_copy tell the groups apart by
        // these bounds.
        out_.cells.resize(slots.size() + 2 * register_count);
        out_.boxes.resize(register_count);
        // The ways in are collected before translating, since a backward jump would otherwise make
        // its target known only after the code there had been merged with what precedes it.
        for (std::size_t at = 0; at < count_; ++at) {
            const std::uint8_t code = plain_[at].code;
            if (code == byte_of(Opcode::Jump) || code == byte_of(Opcode::JumpIfFalse)) {
                const auto target = static_cast<std::size_t>(plain_[at].arg);
                entries_[target] = true;
                if (target <= at)
                    std::fill(in_loop_.begin() + target, in_loop_.begin() + at + 1, true);
            } else if (code == byte_of(Opcode::CallPou) && plain_[at].arg >= 0) {
                entries_[static_cast<std::size_t>(plain_[at].arg)] = true;
                // A Return comes back here from other code, so the instruction after a call cannot
                // rely on what the straight code before it left in registers.
                entries_[at + 1] = true;
            }
        }
    }

    RegisterCode run() {
        // instruction() may itself move pc_ on when it takes the following instruction along, such
        // as the StoreVar after a CONCAT or the JumpIfFalse after a comparison.
        for (pc_ = 0; pc_ < count_; ++pc_) {
            if (!arrive()) continue;
            instruction();
        }
        if (live_) end_with(count_ > 0 ? count_ - 1 : 0);
        finish();
        // Comes last because it matches neighbouring ops and overwrites them in place; by now no
        // destination changes and no op is added any more.
        fuse_2d_reads();
        return std::move(out_);
    }

  private:
    // ---- cells and operands

    std::uint32_t variable_cell(std::size_t slot) const { return static_cast<std::uint32_t>(slot); }
    std::uint32_t register_cell(std::size_t depth) const {
        return static_cast<std::uint32_t>(kinds_.size() + depth);
    }
    // Where an operand at `depth` goes converted for the operation that takes it, so that the
    // operand itself stays for leaving before that operation.
    std::uint32_t scratch_cell(std::size_t depth) const {
        return static_cast<std::uint32_t>(kinds_.size() + register_count + depth);
    }
    bool is_register(std::uint32_t cell, std::size_t depth) const {
        return cell == register_cell(depth);
    }

    Spill constant(const PlcValue& v) {
        // Each call makes a new cell and no op: the run finds the value in place, because the
        // cells are part of the finished code and no op has a constant as its destination.
        // Appending may move out_.cells, so constants are referred to by index.
        out_.cells.push_back(cell_of(v));
        return {Spill::Form::Cell, v.kind(), static_cast<std::uint32_t>(out_.cells.size() - 1), 0,
                0};
    }
    bool is_constant(const Spill& s) const {
        return s.form == Spill::Form::Cell && s.cell >= kinds_.size() + 2 * register_count;
    }
    PlcValue constant_value(const Spill& s) const { return value_of(out_.cells[s.cell], s.kind); }

    static std::optional<ValueKind> element_kind(const PlcValue& v) {
        // Judged by the initial value: an empty array, one of mixed kinds or one of texts or
        // arrays gets no kind, and loading it then leaves for the stack code.
        if (v.kind() != ValueKind::Array || v.as_array().empty()) return std::nullopt;
        const ValueKind first = v.as_array().front().kind();
        if (!is_scalar_kind(first)) return std::nullopt;
        for (const PlcValue& item : v.as_array()) {
            if (item.kind() != first) return std::nullopt;
        }
        return first;
    }

    std::size_t top() const { return stack_.size() - 1; }

    // The reference returned lasts until the next emit(), as the vector may move. The target lists
    // grow in step with the ops, so an op that is taken back has to be removed from all three.
    RegOp& emit(RCode code, std::uint32_t d, std::uint32_t a = 0, std::uint32_t b = 0) {
        RegOp op;
        op.code = code;
        op.d = d;
        op.a = a;
        op.b = b;
        out_.ops.push_back(op);
        x_target_.push_back(Target::Op);
        y_target_.push_back(Target::Op);
        return out_.ops.back();
    }

    // The operand at `depth` computed into its register.
    void materialize(std::size_t depth) {
        Spill& s = stack_[depth];
        if (s.form == Spill::Form::Box) return;  // a box per depth already
        const std::uint32_t r = register_cell(depth);
        // The postponed addition is made now, with the offset in a constant cell and the result
        // wrapped to a DINT: x + 5 at depth 0 becomes an AddS of x's cell and 5 into register 0.
        if (s.form == Spill::Form::Sum) {
            const Spill offset = constant(PlcValue::dint(s.offset));
            emit(RCode::AddS, r, s.cell, offset.cell).s = 32;
            s = {Spill::Form::Cell, ValueKind::Dint, r, 0, 0};
        } else if (s.form == Spill::Form::Cell && s.cell != r) {
            emit(RCode::Move, r, s.cell);
            s.cell = r;
        }
    }

    // Every operand in its register; false when an array reference is among them.
    bool materialize_all() {
        for (std::size_t depth = 0; depth < stack_.size(); ++depth) {
            // Operands below it have been moved by then, and their entries in stack_ already name
            // the registers they are in.
            if (stack_[depth].form == Spill::Form::Array) return false;
            materialize(depth);
        }
        return true;
    }

    std::vector<ValueKind> kinds_of_stack() const {
        std::vector<ValueKind> kinds;
        for (const Spill& s : stack_) kinds.push_back(s.kind);
        return kinds;
    }

    void stack_from(const std::vector<ValueKind>& kinds) {
        stack_.clear();
        for (std::size_t depth = 0; depth < kinds.size(); ++depth) {
            if (kinds[depth] == ValueKind::String) {
                // No load mark (offset 0): behind a meeting point it is unknown which way filled
                // the box, so append() must not drop a load for it.
                stack_.push_back(
                    {Spill::Form::Box, kinds[depth], static_cast<std::uint32_t>(depth), 0, 0});
            } else {
                stack_.push_back({Spill::Form::Cell, kinds[depth], register_cell(depth), 0, 0});
            }
        }
    }

    // The operand at `depth` converted to `to` (as a store converts), into `into`.
    void convert(std::size_t depth, ValueKind to, std::uint32_t into) {
        Spill& s = stack_[depth];
        if (s.form == Spill::Form::Sum) materialize(depth);
        const ValueKind from = s.kind;
        // Nothing to do when the value is in the wanted place, or when only a scratch copy was
        // asked for and no conversion is needed: the operation can read the operand where it is.
        if (from == to && (s.cell == into || into == scratch_cell(depth))) return;
        if (is_constant(s)) {
            // Converted at translation time by the rule a store follows; the run only moves the
            // finished constant.
            s = constant(memory::keep_declared_kind(constant_value(s), to));
            if (s.cell != into) emit(RCode::Move, into, s.cell);
            s.cell = into;
            return;
        }
        // An integer that fits the new kind needs at most a Move. One that may not fit is wrapped:
        // a DINT of 40000 going into an INT becomes -25536 through WrapS with shift 48. A REAL is
        // saturated first and then wrapped to the kind's width. For BOOL everything but zero is
        // true.
        RCode code = RCode::Move;
        std::uint8_t shift = 0;
        if (to == ValueKind::Real) {
            code = from == ValueKind::Real ? RCode::Move : RCode::IntToReal;
        } else if (to == ValueKind::Bool) {
            code = from == ValueKind::Real   ? RCode::RealToBool
                   : from == ValueKind::Bool ? RCode::Move
                                             : RCode::IntToBool;
        } else if (from == ValueKind::Real) {
            code = is_signed_kind(to) ? RCode::RealToIntS : RCode::RealToIntU;
            shift = shift_of(to);
        } else if (!fits_in(from, to)) {
            code = is_signed_kind(to) ? RCode::WrapS : RCode::WrapU;
            shift = shift_of(to);
        }
        if (code != RCode::Move || s.cell != into) emit(code, into, s.cell).s = shift;
        s = {Spill::Form::Cell, to, into, 0, 0};
    }

    void to_real(std::size_t depth) { convert(depth, ValueKind::Real, scratch_cell(depth)); }

    // ---- exits, ends and targets

    std::int32_t exit_point(std::uint32_t pc) {
        // The copy of stack_ fixes where each operand is found if the run leaves at this point. It
        // must therefore be taken while the instruction's operands are still on stack_.
        out_.exits.push_back({pc, stack_});
        return static_cast<std::int32_t>(out_.exits.size() - 1);
    }

    // The rest of this way through the code runs on the stack from the current instruction.
    void leave() {
        // The stack code carries out the instruction at pc_ itself, so its operands must not have
        // been popped yet. Nothing is translated after this until arrive() finds an entry with a
        // known stack.
        emit(RCode::Exit, 0).x = exit_point(static_cast<std::uint32_t>(pc_));
        live_ = false;
    }

    void end_with(std::size_t last) {
        emit(RCode::End, 0).y = exit_point(static_cast<std::uint32_t>(last));
        live_ = false;
    }

    // Points the x field of the op just emitted at the plain instruction `target`, reached
    // from the instruction at pc_ with the (materialized) stack as it stands. False where the
    // kinds there differ from those of the other ways in.
    bool aim(std::size_t target) {
        const std::size_t op = out_.ops.size() - 1;
        if (target >= count_) {
            // A target past the end needs an End of its own behind the code, whose exit records
            // this jump's position and operands.
            RegOp end;
            end.code = RCode::End;
            end.y = exit_point(static_cast<std::uint32_t>(pc_));
            tails_.push_back(end);
            out_.ops[op].x = static_cast<std::int32_t>(tails_.size() - 1);
            x_target_[op] = Target::Tail;
            return true;
        }
        const auto kinds = kinds_of_stack();
        if (target <= pc_) {
            // Code further up is translated already and cannot be adapted any more: it must have
            // been reached, and with exactly these kinds.
            if (!recorded_[target] || *recorded_[target] != kinds || op_at_[target] < 0)
                return false;
        } else if (!recorded_[target]) {
            recorded_[target] = kinds;
        } else if (*recorded_[target] != kinds) {
            return false;
        }
        // Still a plain position; finish() replaces it by the op's index. Where false is returned
        // above, the op and the records are as they were, and the caller takes the op back.
        out_.ops[op].x = static_cast<std::int32_t>(target);
        x_target_[op] = Target::Pc;
        return true;
    }

    // ---- the pass

    // Whether the instruction at pc_ is reached with a known stack, which it then stands on.
    bool arrive() {
        // At an entry, the way falling in from above counts like a jump: its operands go to their
        // registers and their kinds must match those recorded. If they do not, that way alone
        // leaves, and the code is still translated for the others.
        if (entries_[pc_]) {
            if (live_) {
                if (!materialize_all()) {
                    leave();
                } else if (recorded_[pc_] && *recorded_[pc_] != kinds_of_stack()) {
                    leave();
                } else {
                    recorded_[pc_] = kinds_of_stack();
                }
            }
            // No way in is known so far. A backward jump found later cannot bring this code back;
            // it leaves for the stack code, since op_at_ stays -1.
            if (!recorded_[pc_]) return false;
            stack_from(*recorded_[pc_]);
            live_ = true;
            // Jumps land here. An op before this point has not run on every way, so store() and
            // append() must not rework one across it, and copies noted earlier hold on one way
            // only.
            barrier_ = out_.ops.size();
            copies_.clear();
        }
        if (!live_) return false;
        // Recorded even for instructions that emit nothing; a jump to one of these lands on the
        // next op.
        op_at_[pc_] = static_cast<std::int32_t>(out_.ops.size());
        return true;
    }

    bool next_is(Opcode op) const {
        // An instruction that is itself an entry cannot be taken along with the one before, as a
        // jump to it would find no op for it alone.
        return pc_ + 1 < count_ && plain_[pc_ + 1].code == byte_of(op) && !entries_[pc_ + 1];
    }

    // Pops the operands of an instruction taking `n` scalars, computing sums; false (having
    // left) when there are too few or one is no scalar.
    bool scalars(std::size_t n) {
        // The operands remain on stack_ here; result() or fold() removes them later. Leaving
        // happens with all of them in place, so the stack code can carry out the instruction.
        if (stack_.size() < n) {
            leave();
            return false;
        }
        for (std::size_t depth = stack_.size() - n; depth < stack_.size(); ++depth) {
            if (stack_[depth].form == Spill::Form::Array ||
                stack_[depth].form == Spill::Form::Box) {
                leave();
                return false;
            }
            if (stack_[depth].form == Spill::Form::Sum) materialize(depth);
        }
        return true;
    }

    void push(const Spill& s) {
        if (stack_.size() >= register_count) {
            leave();
            return;
        }
        stack_.push_back(s);
    }

    // Replaces the `n` top operands by a result of `kind` in the register of the lowest.
    std::uint32_t result(std::size_t n, ValueKind kind) {
        // Callers have to copy the operands' cells first, because their entries are gone
        // afterwards. The new cell may be one of them: an operand at the lowest depth often sits
        // in that very register, which the handlers allow by reading before they write.
        stack_.resize(stack_.size() - n);
        stack_.push_back({Spill::Form::Cell, kind, register_cell(stack_.size()), 0, 0});
        return stack_.back().cell;
    }

    void fold(std::size_t n, const PlcValue& v) {
        stack_.resize(stack_.size() - n);
        stack_.push_back(constant(v));
    }

    void instruction() {
        const Vm::Op op = plain_[pc_];
        const auto opcode = static_cast<Opcode>(op.code);
        switch (opcode) {
            case Opcode::PushString:
                return box_constant(op.arg);
            case Opcode::StrLen:
            case Opcode::StrLeft:
            case Opcode::StrRight:
            case Opcode::StrMid:
            case Opcode::Concat:
            case Opcode::StrInsert:
            case Opcode::StrDelete:
            case Opcode::StrReplace:
            case Opcode::StrFind:
            case Opcode::IntToString:
            case Opcode::RealToString:
            case Opcode::StringToInt:
            case Opcode::StringToReal:
                return text(opcode);
            case Opcode::PushBool:
            case Opcode::PushInt:
            case Opcode::PushReal:
            case Opcode::PushTime:
            case Opcode::PushDint:
                push(constant(literal(op)));
                return;
            case Opcode::LoadVar:
                return load(index_operand(op.arg));
            case Opcode::StoreVar:
                return store(index_operand(op.arg));
            case Opcode::Add:
            case Opcode::Sub:
            case Opcode::Mul:
            case Opcode::Div:
            case Opcode::Modulo:
                return arithmetic(opcode);
            case Opcode::Pow:
            case Opcode::Expt:
            case Opcode::Max:
            case Opcode::Min:
                return real_binary(opcode);
            case Opcode::Neg:
            case Opcode::Not:
            case Opcode::Abs:
                return unary(opcode);
            case Opcode::Eq:
            case Opcode::Ne:
            case Opcode::Lt:
            case Opcode::Le:
            case Opcode::Gt:
            case Opcode::Ge:
                return comparison(opcode);
            case Opcode::And:
            case Opcode::Or:
            case Opcode::Xor:
                return logic(opcode);
            case Opcode::Shl:
            case Opcode::Shr:
            case Opcode::Rol:
            case Opcode::Ror:
                return shift(opcode);
            case Opcode::Jump:
                return jump(static_cast<std::size_t>(op.arg));
            case Opcode::JumpIfFalse:
                return jump_if_false(static_cast<std::size_t>(op.arg));
            case Opcode::Call:
            case Opcode::Move:
                return;
            case Opcode::Return:
                return unit_return();
            case Opcode::Halt:
                return end_here();
            case Opcode::CallPou:
                return call(op.arg);
            case Opcode::Sqrt:
            case Opcode::Ln:
            case Opcode::Log:
            case Opcode::Exp:
            case Opcode::Sin:
            case Opcode::Cos:
            case Opcode::Tan:
            case Opcode::Asin:
            case Opcode::Acos:
            case Opcode::Atan:
            case Opcode::Trunc:
            case Opcode::Floor:
            case Opcode::Ceil:
            case Opcode::RealToInt:
                return real_function(opcode);
            case Opcode::IntToReal:
            case Opcode::IntToBool:
            case Opcode::BoolToInt:
            case Opcode::WordToInt:
            case Opcode::DwordToInt:
            case Opcode::IntToWord:
            case Opcode::IntToDword:
            case Opcode::DwordToReal:
            case Opcode::RealToDword:
                return conversion(opcode);
            case Opcode::Sel:
                return select();
            case Opcode::Limit:
                return limit();
            case Opcode::TonCall:
            case Opcode::TofCall:
            case Opcode::TpCall:
            case Opcode::CtuCall:
            case Opcode::CtdCall:
            case Opcode::RTrigCall:
            case Opcode::FTrigCall:
                return function_block(opcode, index_operand(op.arg));
            case Opcode::LoadArrayIndex:
                return element_read();
            case Opcode::StoreArrayIndex:
                return element_write();
            default:
                return leave();
        }
    }

    void load(std::size_t slot) {
        if (slot >= kinds_.size()) return leave();
        const ValueKind kind = kinds_[slot];
        if (is_scalar_kind(kind)) {
            // The variable is only named, not copied, so store() has to settle such operands
            // before it changes the variable. used_ puts it among those loaded and kind-checked
            // when the register code is entered.
            used_[slot] = true;
            return push({Spill::Form::Cell, kind, copied_cell(slot), 0, 0});
        }
        if (kind == ValueKind::Array && element_kinds_[slot]) {
            return push({Spill::Form::Array, kind, 0, 0, static_cast<std::uint32_t>(slot)});
        }
        if (kind == ValueKind::String && stack_.size() < register_count) {
            note(out_.texts, static_cast<std::uint32_t>(slot));
            const auto box = static_cast<std::uint32_t>(stack_.size());
            emit(RCode::BoxVar, box, static_cast<std::uint32_t>(slot));
            // The load is marked (its op, plus one) while the variable keeps that value.
            const auto load = static_cast<std::int32_t>(out_.ops.size());
            return push({Spill::Form::Box, kind, box, load, static_cast<std::uint32_t>(slot)});
        }
        leave();
    }

    void box_constant(std::int32_t constant) {
        if (stack_.size() >= register_count) return leave();
        const auto box = static_cast<std::uint32_t>(stack_.size());
        emit(RCode::BoxConstant, box, static_cast<std::uint32_t>(constant));
        push({Spill::Form::Box, ValueKind::String, box, 0, 0});
    }

    // v := CONCAT(v, t) appends t to v in place instead of copying v: the load of v into its
    // box is skipped, and where the code leaves before the append, v itself goes on the stack.
    bool append() {
        const Spill& a = stack_[top() - 1];
        const Spill& b = stack_.back();
        // The first operand must be a box still marked as the load of the very variable that the
        // next instruction stores to, the second any box. A mark of 0 means that the box came from
        // elsewhere or that its mark has been withdrawn.
        if (a.form != Spill::Form::Box || a.offset == 0 || b.form != Spill::Form::Box ||
            !next_is(Opcode::StoreVar) || index_operand(plain_[pc_ + 1].arg) != a.slot) {
            return false;
        }
        const std::int32_t load = a.offset;
        const std::uint32_t slot = a.slot;
        // Only along straight code: a way in or out in between would find the box empty.
        if (static_cast<std::size_t>(load - 1) < barrier_) return false;
        for (std::size_t k = static_cast<std::size_t>(load); k < out_.ops.size(); ++k) {
            if (out_.ops[k].code >= RCode::Jump) return false;
        }
        const std::uint32_t tail = b.cell;
        // Taken before the loop below, so that its own entry for the variable is redirected along
        // with those of earlier exits.
        const std::int32_t guard = exit_point(static_cast<std::uint32_t>(pc_));
        // Replaced by Skip instead of being erased: op_at_, the load marks and the loop targets
        // count on op positions.
        out_.ops[static_cast<std::size_t>(load - 1)].code = RCode::Skip;
        for (ExitPoint& exit : out_.exits) {
            for (Spill& s : exit.stack) {
                if (s.form == Spill::Form::Box && s.offset == load) {
                    s = {Spill::Form::Array, ValueKind::String, 0, 0, slot};
                }
            }
        }
        RegOp& op = emit(RCode::Append, 0, slot, tail);
        op.x = guard;
        stack_.resize(stack_.size() - 2);
        ++pc_;  // the StoreVar
        return true;
    }

    // v := CONCAT(s, t), neither of them v's own load, writes into v's storage: no new text.
    bool concat_into() {
        const Spill& a = stack_[top() - 1];
        const Spill& b = stack_.back();
        if (a.form != Spill::Form::Box || b.form != Spill::Form::Box || !next_is(Opcode::StoreVar))
            return false;
        const std::size_t slot = index_operand(plain_[pc_ + 1].arg);
        if (slot >= kinds_.size() || kinds_[slot] != ValueKind::String) return false;
        // For texts that would become too long: the handler tests the length before it writes, so
        // both boxes and the variable are still as they were.
        const std::int32_t guard = exit_point(static_cast<std::uint32_t>(pc_));
        RegOp& op = emit(RCode::ConcatInto, 0, static_cast<std::uint32_t>(slot), a.cell);
        op.c = b.cell;
        op.x = guard;
        stack_.resize(stack_.size() - 2);
        changed_text(slot);
        ++pc_;  // the StoreVar
        return true;
    }

    // Instructions whose fast forms need no box of their own: INT_TO_STRING of an integer
    // into the box of its depth and LEN of a box.
    bool text_in_place(Opcode opcode) {
        Spill& s = stack_.back();
        if (opcode == Opcode::IntToString &&
            (s.form == Spill::Form::Cell || s.form == Spill::Form::Sum) &&
            s.kind != ValueKind::Real) {
            if (s.form == Spill::Form::Sum) materialize(top());
            const auto box = static_cast<std::uint32_t>(top());
            emit(RCode::IntText, box, s.cell);
            s = {Spill::Form::Box, ValueKind::String, box, 0, 0};
            return true;
        }
        if (opcode == Opcode::StrLen && s.form == Spill::Form::Box) {
            const std::uint32_t box = s.cell;
            emit(RCode::TextSize, result(1, ValueKind::Dint), box);
            return true;
        }
        return false;
    }

    // A text instruction on its operands in the boxes of their depths, numbers boxed first.
    void text(Opcode opcode) {
        const auto takes = static_cast<std::size_t>(zq_plc_types::opcode_info(opcode).takes);
        if (stack_.size() < takes) return leave();
        if (opcode == Opcode::Concat && (append() || concat_into())) return;
        if (takes == 1 && text_in_place(opcode)) return;
        const std::size_t first = stack_.size() - takes;
        std::vector<PlcValue> samples;
        for (std::size_t depth = first; depth < stack_.size(); ++depth) {
            const Spill& s = stack_[depth];
            if (s.form == Spill::Form::Array) return leave();
            samples.push_back(s.form == Spill::Form::Box ? PlcValue::string("") : sample(s.kind));
        }
        // The result's kind is learnt by running the instruction once on sample operands. If that
        // fails or gives something that is neither text nor scalar, the instruction is left to the
        // stack code.
        const auto kind_of_result = ops::text(opcode, samples.data());
        if (!kind_of_result || (kind_of_result->kind() != ValueKind::String &&
                                !is_scalar_kind(kind_of_result->kind()))) {
            return leave();
        }
        const std::int32_t guard = exit_point(static_cast<std::uint32_t>(pc_));
        for (std::size_t depth = first; depth < stack_.size(); ++depth) {
            Spill& s = stack_[depth];
            if (s.form == Spill::Form::Box) continue;
            if (s.form == Spill::Form::Sum) materialize(depth);
            emit(RCode::BoxCell, static_cast<std::uint32_t>(depth), s.cell).kind =
                static_cast<std::uint8_t>(s.kind);
        }
        const ValueKind kind = kind_of_result->kind();
        stack_.resize(first);
        RegOp& op = emit(RCode::Text, register_cell(first), static_cast<std::uint32_t>(first));
        op.s = byte_of(opcode);
        op.kind = static_cast<std::uint8_t>(kind);
        op.x = guard;
        if (kind == ValueKind::String) {
            stack_.push_back({Spill::Form::Box, kind, static_cast<std::uint32_t>(first), 0, 0});
        } else {
            stack_.push_back({Spill::Form::Cell, kind, register_cell(first), 0, 0});
        }
    }

    // The position of `slot` in `list`, where it is added first if need be.
    static std::uint32_t note(std::vector<std::uint32_t>& list, std::uint32_t slot) {
        const auto at = std::find(list.begin(), list.end(), slot);
        if (at != list.end()) return static_cast<std::uint32_t>(at - list.begin());
        list.push_back(slot);
        return static_cast<std::uint32_t>(list.size() - 1);
    }

    // Operands below the top that read `slot` are computed before it changes; false when one
    // is a reference to it as an array.
    bool settle_readers(std::size_t slot, std::size_t below) {
        for (std::size_t depth = 0; depth < below; ++depth) {
            const Spill& s = stack_[depth];
            if (s.form == Spill::Form::Array && s.slot == slot) return false;
            // An operand that only names the variable would otherwise see the new value: with x
            // waiting on the stack while x is stored to, its old value is moved to the operand's
            // register first.
            const bool reads = s.form == Spill::Form::Cell || s.form == Spill::Form::Sum;
            if (reads && s.cell == variable_cell(slot)) materialize(depth);
        }
        return true;
    }

    // The text variable `slot` takes a new value: the boxes loaded from it no longer hold it.
    void changed_text(std::size_t slot) {
        for (Spill& s : stack_) {
            if (s.form == Spill::Form::Box && s.slot == slot) s.offset = 0;
        }
        note(out_.texts, static_cast<std::uint32_t>(slot));
    }

    void store(std::size_t slot) {
        if (!stack_.empty() && slot < kinds_.size() && kinds_[slot] == ValueKind::String &&
            stack_.back().form == Spill::Form::Box) {
            if (!settle_readers(slot, top())) return leave();
            emit(RCode::StoreBox, 0, static_cast<std::uint32_t>(slot), stack_.back().cell);
            stack_.pop_back();
            changed_text(slot);
            return;
        }
        if (stack_.empty() || slot >= kinds_.size() || !is_scalar_kind(kinds_[slot]) ||
            stack_.back().form == Spill::Form::Array || stack_.back().form == Spill::Form::Box) {
            return leave();
        }
        const ValueKind declared = kinds_[slot];
        const std::uint32_t cell = variable_cell(slot);
        settle_readers(slot, top());
        forget_copies(cell);
        used_[slot] = true;
        written_[slot] = true;
        Spill& value = stack_.back();
        if (value.form == Spill::Form::Sum && is_signed_kind(declared)) {
            // The sum is added straight into the variable: x := x + 1 is a single AddS of x and 1
            // into x. The shift is that of the narrower of DINT and the variable's kind, 48 for an
            // INT.
            const Spill offset = constant(PlcValue::dint(value.offset));
            emit(RCode::AddS, cell, value.cell, offset.cell).s =
                std::max<std::uint8_t>(32, shift_of(declared));
            stack_.pop_back();
            return;
        }
        // Looked up after settle_readers(), whose Moves may have come behind the op that made the
        // value; then that op is not the last one and its destination stays as it is.
        RegOp* last = out_.ops.size() > barrier_ ? &out_.ops.back() : nullptr;
        // The last op may write to the variable directly if it made exactly this value, in the
        // register of the top operand, and lies after the last way in. The register is not needed
        // then, since the operand is about to be popped.
        const bool produced = value.form == Spill::Form::Cell && is_register(value.cell, top()) &&
                              last != nullptr && last->d == value.cell && !is_branch(last->code) &&
                              writes_cell(last->code);
        // Different integer kinds will do if the op itself wraps in the variable's signedness; its
        // shift is then raised where the variable is narrower. A DINT sum for an INT gets 48
        // instead of 32, and an INT sum for a DINT keeps its 48.
        const bool wraps = produced && is_integer_kind(value.kind) && is_integer_kind(declared) &&
                           ((wraps_signed(last->code) && is_signed_kind(declared)) ||
                            (wraps_unsigned(last->code) && !is_signed_kind(declared)));
        if (produced && (value.kind == declared || wraps)) {
            last->d = cell;
            if (wraps) last->s = std::max(last->s, shift_of(declared));
        } else {
            const std::size_t emitted = out_.ops.size();
            convert(top(), declared, cell);
            if (out_.ops.size() > std::max(emitted, barrier_)) note_copy(cell);
        }
        stack_.pop_back();
    }

    // Within straight code, a variable that was just given another variable's or a constant's
    // value by a Move is read from where the value came from, so that the operations that read
    // it need not wait for the Move: x := v; ... y := x + 1 reads v.
    std::uint32_t copied_cell(std::size_t slot) const {
        for (const Copy& copy : copies_) {
            if (copy.variable == variable_cell(slot)) return copy.source;
        }
        return variable_cell(slot);
    }

    // After a store that emitted the op it ends with: a Move from a variable or a constant.
    void note_copy(std::uint32_t cell) {
        const RegOp& last = out_.ops.back();
        // Registers and scratch cells are no lasting source, as the next operand at their depth
        // overwrites them.
        const bool from_variable = last.a < kinds_.size();
        const bool from_constant = last.a >= kinds_.size() + 2 * register_count;
        if (last.code != RCode::Move || last.d != cell || !(from_variable || from_constant) ||
            copies_.size() == longest_copy_list) {
            return;
        }
        // Chains come out short: after b := a is noted, loading b already names a, so c := b is
        // noted as c from a and outlives a change of b.
        copies_.push_back({cell, last.a});
    }

    // The variable in `cell` changes: its copy and the copies of it no longer hold.
    void forget_copies(std::uint32_t cell) {
        std::erase_if(copies_, [cell](const Copy& copy) {
            return copy.variable == cell || copy.source == cell;
        });
    }

    // x + c, x - c and x * c, and sums and differences of such, with DINT results, stay a
    // cell and a constant offset (Sum), so that an element's index such as (i - 1) * 20 + k - 1
    // costs one operation per variable in it and its constant part goes into the element read.
    bool linear(Opcode opcode) {
        // Div and Modulo come after Mul among the opcodes and are turned away here, as their
        // results cannot be split into a variable and a constant part.
        if (stack_.size() < 2 || opcode > Opcode::Mul) return false;
        const Spill a = stack_[top() - 1];
        const Spill b = stack_[top()];
        if (a.form == Spill::Form::Array || b.form == Spill::Form::Array ||
            (a.form != Spill::Form::Sum && b.form != Spill::Form::Sum) ||
            !is_integer_kind(a.kind) || !is_integer_kind(b.kind) ||
            ops::arithmetic(opcode, sample(a.kind), sample(b.kind))->kind() != ValueKind::Dint) {
            return false;
        }
        const std::uint32_t r = register_cell(top() - 1);
        const auto offset_of = [](const Spill& x) -> std::int64_t {
            return x.form == Spill::Form::Sum ? x.offset : 0;
        };
        const std::int64_t sign = opcode == Opcode::Sub ? -1 : 1;
        std::uint32_t cell = r;
        std::int64_t offset = 0;
        if (opcode == Opcode::Mul) {
            // (i - 1) * 20 becomes a MulS of i and 20 with offset -20. Adding k then takes an AddS
            // with the offset unchanged, and - 1 makes it -21 without an op: i = 2 and k = 5 give
            // 40 + 5 - 21 = 24.
            const Spill& sum = a.form == Spill::Form::Sum ? a : b;
            const Spill& factor = a.form == Spill::Form::Sum ? b : a;
            if (!is_constant(factor)) return false;
            emit(RCode::MulS, r, sum.cell, factor.cell).s = 32;
            offset = sum.offset * out_.cells[factor.cell].i;
        } else if (is_constant(b)) {
            cell = a.cell;
            offset = a.offset + sign * out_.cells[b.cell].i;
        } else if (is_constant(a)) {
            // c - (x + d) would need the variable negated, which a Sum cannot express.
            if (opcode == Opcode::Sub) return false;
            // The operand at the top moves down one depth. If it is in its own register it has to
            // be copied, because that register belongs to the next operand pushed.
            if (b.cell == register_cell(top()))
                emit(RCode::Move, r, b.cell);
            else
                cell = b.cell;
            offset = b.offset + out_.cells[a.cell].i;
        } else {
            emit(opcode == Opcode::Add ? RCode::AddS : RCode::SubS, r, a.cell, b.cell).s = 32;
            // One op combines the cells while the offsets are combined here: (i + 3) - (k + 1) is
            // i - k with offset 2.
            offset = offset_of(a) + sign * offset_of(b);
        }
        stack_.pop_back();
        // Cutting the offset to 32 bits changes no result, as the DINT sum it goes into wraps in
        // the same way.
        stack_.back() = {Spill::Form::Sum, ValueKind::Dint, cell,
                         static_cast<std::int32_t>(static_cast<std::uint32_t>(offset)), 0};
        return true;
    }

    void arithmetic(Opcode opcode) {
        if (linear(opcode)) return;
        if (!scalars(2)) return;
        const Spill a = stack_[top() - 1];
        const Spill b = stack_[top()];
        if (is_constant(a) && is_constant(b)) {
            // A pair that cannot be folded is translated like any other, so that an error arises
            // only if the instruction is reached at run time.
            auto folded = ops::arithmetic(opcode, constant_value(a), constant_value(b));
            if (folded) return fold(2, *folded);
        }
        if (is_integer_kind(a.kind) && is_integer_kind(b.kind)) {
            const ValueKind kind = ops::arithmetic(opcode, sample(a.kind), sample(b.kind))->kind();
            const bool adds = opcode == Opcode::Add || opcode == Opcode::Sub;
            if (adds && kind == ValueKind::Dint && is_constant(b) && !is_constant(a)) {
                const std::int64_t c = out_.cells[b.cell].i;
                const std::int64_t offset = opcode == Opcode::Add ? c : -c;
                // x - c is kept as x plus -c. For c = -2147483648 the negated value is out of
                // range for the offset, and a SubS is emitted instead.
                if (offset >= INT32_MIN && offset <= INT32_MAX) {
                    stack_.pop_back();
                    stack_.back() = {Spill::Form::Sum, ValueKind::Dint, a.cell,
                                     static_cast<std::int32_t>(offset), 0};
                    return;
                }
            }
            static constexpr RCode base[] = {RCode::AddS, RCode::SubS, RCode::MulS, RCode::DivS,
                                             RCode::ModS};
            const auto which = static_cast<std::size_t>(byte_of(opcode) - byte_of(Opcode::Add));
            std::int32_t guard = 0;
            // Of the integer operations only these two can fail at run time, on a zero divisor.
            // The exit is taken before result() drops the operands.
            if (opcode == Opcode::Div || opcode == Opcode::Modulo)
                guard = exit_point(static_cast<std::uint32_t>(pc_));
            const std::uint32_t d = result(2, kind);
            RegOp& out = emit(signed_or_not(base[which], kind), d, a.cell, b.cell);
            out.s = shift_of(kind);
            out.x = guard;
            return;
        }
        to_real(top() - 1);
        to_real(top());
        static constexpr RCode real[] = {RCode::AddR, RCode::SubR, RCode::MulR, RCode::DivR,
                                         RCode::ModR};
        const std::uint32_t x = stack_[top() - 1].cell;
        const std::uint32_t y = stack_[top()].cell;
        const std::uint32_t d = result(2, ValueKind::Real);
        emit(real[byte_of(opcode) - byte_of(Opcode::Add)], d, x, y);
    }

    void real_binary(Opcode opcode) {
        if (!scalars(2)) return;
        to_real(top() - 1);
        to_real(top());
        const std::uint32_t x = stack_[top() - 1].cell;
        const std::uint32_t y = stack_[top()].cell;
        const std::uint32_t d = result(2, ValueKind::Real);
        const RCode code = opcode == Opcode::Max   ? RCode::MaxR
                           : opcode == Opcode::Min ? RCode::MinR
                                                   : RCode::PowR;
        emit(code, d, x, y);
    }

    void unary(Opcode opcode) {
        if (!scalars(1)) return;
        const Spill v = stack_.back();
        if (is_constant(v)) {
            const PlcValue value = constant_value(v);
            if (opcode == Opcode::Neg) {
                auto folded = ops::negate(value);
                if (folded) return fold(1, *folded);
                return leave();
            }
            return fold(1, opcode == Opcode::Not ? ops::logical_not(value) : ops::absolute(value));
        }
        const std::uint32_t d = scratch_cell(top());
        if (opcode == Opcode::Neg) {
            if (v.kind == ValueKind::Real) {
                emit(RCode::NegR, result(1, v.kind), v.cell);
            } else if (v.kind == ValueKind::Int || v.kind == ValueKind::Dint) {
                emit(RCode::NegS, result(1, v.kind), v.cell).s = shift_of(v.kind);
            } else {
                leave();
            }
            return;
        }
        if (opcode == Opcode::Abs) {
            if (v.kind == ValueKind::Real) {
                emit(RCode::AbsR, result(1, v.kind), v.cell);
            } else if (v.kind == ValueKind::Int || v.kind == ValueKind::Dint) {
                emit(RCode::AbsS, result(1, v.kind), v.cell).s = shift_of(v.kind);
            }
            return;  // ABS of any other kind is the value itself
        }
        if (is_integer_kind(v.kind)) {
            emit(signed_or_not(RCode::NotS, v.kind), result(1, v.kind), v.cell).s =
                shift_of(v.kind);
            return;
        }
        // What is left is BOOL, taken as it is, and REAL, which is true unless zero. NotB flips
        // one bit and so needs exactly 0 or 1.
        convert(top(), ValueKind::Bool, d);
        const std::uint32_t truth = stack_.back().cell;
        emit(RCode::NotB, result(1, ValueKind::Bool), truth);
    }

    // Both operands as the comparison wants them: true for integers, false for REALs.
    bool comparable() {
        const Spill& a = stack_[top() - 1];
        const Spill& b = stack_[top()];
        // Signed and unsigned integers can be mixed, since a cell holds the number itself,
        // extended to 64 bits: a DWORD of 4294967295 is greater than a DINT of -1. A BOOL against
        // an integer goes the REAL way.
        if ((is_integer_kind(a.kind) && is_integer_kind(b.kind)) ||
            (a.kind == ValueKind::Bool && b.kind == ValueKind::Bool)) {
            return true;
        }
        to_real(top() - 1);
        to_real(top());
        return false;
    }

    void comparison(Opcode opcode) {
        if (!scalars(2)) return;
        const auto which = byte_of(opcode) - byte_of(Opcode::Eq);
        if (is_constant(stack_[top() - 1]) && is_constant(stack_[top()])) {
            const bool holds = ops::compare(opcode, constant_value(stack_[top() - 1]),
                                            constant_value(stack_[top()]));
            return fold(2, PlcValue::boolean(holds));
        }
        const std::vector<Spill> before = stack_;
        const bool integers = comparable();
        const std::uint32_t x = stack_[top() - 1].cell;
        const std::uint32_t y = stack_[top()].cell;
        // A comparison that only feeds a JumpIfFalse becomes one op with the jump, and its truth
        // never gets a cell.
        if (next_is(Opcode::JumpIfFalse)) {
            const auto holds =
                static_cast<Cond>(which + (integers ? 0 : static_cast<int>(Cond::EqRT)));
            const std::size_t at = pc_;
            stack_.resize(stack_.size() - 2);
            ++pc_;  // the JumpIfFalse
            // The jump is taken when the comparison fails, hence the negation: x < 3 gives BrGeI
            // on integers and BrLtRF on REALs.
            return branch(negation(holds), x, y, static_cast<std::size_t>(plain_[pc_].arg), before,
                          at);
        }
        const RCode base = integers ? RCode::CmpEqI : RCode::CmpEqR;
        emit(static_cast<RCode>(static_cast<int>(base) + which), result(2, ValueKind::Bool), x, y);
    }

    void logic(Opcode opcode) {
        if (!scalars(2)) return;
        const auto which = byte_of(opcode) - byte_of(Opcode::And);
        const Spill a = stack_[top() - 1];
        const Spill b = stack_[top()];
        if (is_integer_kind(a.kind) && is_integer_kind(b.kind)) {
            const ValueKind kind = ops::logic(opcode, sample(a.kind), sample(b.kind)).kind();
            static constexpr RCode base[] = {RCode::AndS, RCode::OrS, RCode::XorS};
            emit(signed_or_not(base[which], kind), result(2, kind), a.cell, b.cell).s =
                shift_of(kind);
            return;
        }
        convert(top() - 1, ValueKind::Bool, scratch_cell(top() - 1));
        convert(top(), ValueKind::Bool, scratch_cell(top()));
        const std::uint32_t x = stack_[top() - 1].cell;
        const std::uint32_t y = stack_[top()].cell;
        static constexpr RCode boolean[] = {RCode::AndU, RCode::OrU, RCode::XorU};
        emit(boolean[which], result(2, ValueKind::Bool), x, y).s = 0;
    }

    void shift(Opcode opcode) {
        if (!scalars(2)) return;
        for (const std::size_t depth : {top() - 1, top()}) {
            if (stack_[depth].kind == ValueKind::Real) {
                convert(depth, ValueKind::Dint, scratch_cell(depth));
            }
        }
        const std::uint32_t x = stack_[top() - 1].cell;
        const std::uint32_t y = stack_[top()].cell;
        emit(static_cast<RCode>(static_cast<int>(RCode::Shl) + byte_of(opcode) -
                                byte_of(Opcode::Shl)),
             result(2, ValueKind::Dint), x, y);
    }

    void real_function(Opcode opcode) {
        if (!scalars(1)) return;
        to_real(top());
        const std::uint32_t x = stack_.back().cell;
        // The functions from Trunc on, and RealToInt, end in a saturated DINT. RealToInt rounds
        // halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
        if (opcode >= Opcode::Trunc || opcode == Opcode::RealToInt) {
            const RCode code = opcode == Opcode::Floor       ? RCode::FloorR
                               : opcode == Opcode::Ceil      ? RCode::CeilR
                               : opcode == Opcode::RealToInt ? RCode::RoundR
                                                             : RCode::TruncR;
            emit(code, result(1, ValueKind::Dint), x);
            return;
        }
        emit(static_cast<RCode>(static_cast<int>(RCode::SqrtR) + byte_of(opcode) -
                                byte_of(Opcode::Sqrt)),
             result(1, ValueKind::Real), x);
    }

    void conversion(Opcode opcode) {
        if (!scalars(1)) return;
        if (is_constant(stack_.back()))
            return fold(1, ops::convert(opcode, constant_value(stack_.back())));
        const std::size_t at = top();
        const std::uint32_t r = register_cell(at);
        // to_int() first, as the conversions that take an integer do
        const auto as_dint = [&] {
            const ValueKind kind = stack_.back().kind;
            // A DWORD is read as signed first, so 4294967295 becomes -1 and IntToReal gives -1.0.
            // The narrower kinds already fit a DINT, and their cells serve as they are.
            if (kind == ValueKind::Real || kind == ValueKind::Dword) {
                // Written straight to the operand's own register instead of a scratch cell: these
                // conversions take no exit, so the original is not needed again.
                convert(at, ValueKind::Dint, r);
            }
        };
        switch (opcode) {
            case Opcode::IntToReal:
                as_dint();
                return convert(at, ValueKind::Real, r);
            case Opcode::IntToBool:
                as_dint();
                return convert(at, ValueKind::Bool, r);
            case Opcode::BoolToInt:
                convert(at, ValueKind::Bool, r);
                // A truth is stored as 0 or 1, which is the wanted number already; only the kind
                // changes.
                stack_.back().kind = ValueKind::Dint;
                return;
            case Opcode::IntToWord:
                as_dint();
                return convert(at, ValueKind::Word, r);
            case Opcode::IntToDword:
                as_dint();
                return convert(at, ValueKind::Dword, r);
            case Opcode::DwordToReal: {
                // The bits are reinterpreted, not the number converted: 1065353216 becomes 1.0.
                // RealToDword is the way back.
                if (stack_.back().kind == ValueKind::Real) as_dint();
                const std::uint32_t bits = stack_.back().cell;
                emit(RCode::BitsToReal, result(1, ValueKind::Real), bits);
                return;
            }
            case Opcode::RealToDword: {
                to_real(at);
                const std::uint32_t real = stack_.back().cell;
                emit(RCode::RealBits, result(1, ValueKind::Dword), real);
                return;
            }
            default:  // WordToInt, DwordToInt
                as_dint();
                return convert(at, ValueKind::Dint, r);
        }
    }

    void select() {
        if (!scalars(3)) return;
        const Spill a = stack_[top() - 1];
        const Spill b = stack_[top()];
        // The kind of the result must be known now, but which operand is chosen shows only at run
        // time.
        if (a.kind != b.kind) return leave();
        if (stack_[top() - 2].kind == ValueKind::Real) {
            convert(top() - 2, ValueKind::Bool, scratch_cell(top() - 2));
        }
        const std::uint32_t g = stack_[top() - 2].cell;
        RegOp& op = emit(RCode::Sel, result(3, a.kind), g, a.cell);
        op.c = b.cell;
    }

    void limit() {
        if (!scalars(3)) return;
        const ValueKind kind = stack_.back().kind;
        if (stack_[top() - 1].kind != kind || stack_[top() - 2].kind != kind) return leave();
        const std::uint32_t mn = stack_[top() - 2].cell;
        const std::uint32_t in = stack_[top() - 1].cell;
        const std::uint32_t mx = stack_[top()].cell;
        RegOp& op =
            emit(kind == ValueKind::Real ? RCode::LimitR : RCode::LimitI, result(3, kind), mn, in);
        op.c = mx;
    }

    // Timers (PT, IN), counters (PV, R or LD, CU or CD) and edges (CLK): integers and truths
    // in, two results out (one for an edge), the instance fixed.
    void function_block(Opcode opcode, std::size_t instance) {
        const bool timer = opcode <= Opcode::TpCall;
        const bool edge = opcode == Opcode::RTrigCall || opcode == Opcode::FTrigCall;
        const std::size_t takes = edge ? 1 : timer ? 2 : 3;
        // The handlers grow their lists up to the instance number, so a large one must not get
        // through.
        if (instance >= instance_limit) return leave();
        if (!scalars(takes)) return;
        const std::size_t first = stack_.size() - takes;
        for (std::size_t depth = first; depth < stack_.size(); ++depth) {
            // Only the lowest operand, the preset, is a number; the rest are truths. Integers are
            // not converted, since the handlers test for nonzero and cut the preset to 32 bits.
            const bool number = depth == first && !edge;
            if (stack_[depth].kind == ValueKind::Real) {
                convert(depth, number ? ValueKind::Dint : ValueKind::Bool, scratch_cell(depth));
            }
        }
        // Filled in completely before emit(), because result() takes the operands off stack_ and
        // with them the cells they were in.
        RegOp op;
        op.code = edge ? RCode::Edge : timer ? RCode::Timer : RCode::Counter;
        op.s = static_cast<std::uint8_t>(byte_of(opcode) - byte_of(Opcode::TonCall));
        op.a = stack_[first].cell;
        op.b = stack_[std::min(first + 1, top())].cell;
        op.c = stack_[top()].cell;
        op.x = static_cast<std::int32_t>(instance);
        op.y = static_cast<std::int32_t>(register_cell(first + 1));
        const ValueKind kind = timer ? ValueKind::Time : ValueKind::Dint;
        op.d = result(takes, edge ? ValueKind::Bool : kind);
        // The second result, a truth, lands one depth above the first. At least two operands were
        // taken, so there is room for it.
        if (!edge)
            stack_.push_back({Spill::Form::Cell, ValueKind::Bool, register_cell(first + 1), 0, 0});
        emit(op.code, op.d) = op;
    }

    // The index operand at `depth` (a number) as a cell and an offset.
    void index_at(std::size_t depth, std::uint32_t& cell, std::int32_t& offset) {
        Spill& s = stack_[depth];
        if (s.form == Spill::Form::Cell && s.kind == ValueKind::Real) {
            convert(depth, ValueKind::Dint, scratch_cell(depth));
        }
        cell = s.cell;
        offset = s.form == Spill::Form::Sum ? s.offset : 0;
    }

    static RCode element_code(RCode first, ValueKind kind) {
        const int which = kind == ValueKind::Bool   ? 0
                          : kind == ValueKind::Int  ? 1
                          : kind == ValueKind::Dint ? 2
                          : kind == ValueKind::Real ? 3
                                                    : 4;
        return static_cast<RCode>(static_cast<int>(first) + which);
    }

    void element_read() {
        if (stack_.size() < 2 || stack_[top() - 1].form != Spill::Form::Array) return leave();
        const std::uint32_t slot = stack_[top() - 1].slot;
        const ValueKind kind = *element_kinds_[slot];
        if (stack_.back().form == Spill::Form::Array || stack_.back().form == Spill::Form::Box) {
            return leave();
        }
        // The exit is for an index out of range or an element whose kind has changed; it needs the
        // array and the index still on stack_.
        const std::int32_t guard = exit_point(static_cast<std::uint32_t>(pc_));
        std::uint32_t index = 0;
        std::int32_t offset = 0;
        index_at(top(), index, offset);
        const std::uint32_t view = note(out_.arrays, slot);
        RegOp& op = emit(element_code(RCode::ReadBool, kind), result(2, kind), view, index);
        op.kind = static_cast<std::uint8_t>(kind);
        op.x = guard;
        op.y = offset;
    }

    void element_write() {
        if (stack_.size() < 3 || stack_[top() - 2].form != Spill::Form::Array) return leave();
        const std::uint32_t slot = stack_[top() - 2].slot;
        // The plain instruction yields a changed array, which the StoreVar puts into a variable.
        // Only when that is the array's own variable can the element be replaced in place.
        if (!next_is(Opcode::StoreVar) || index_operand(plain_[pc_ + 1].arg) != slot)
            return leave();
        if (stack_.back().form == Spill::Form::Array || stack_.back().form == Spill::Form::Box) {
            return leave();
        }
        for (std::size_t depth = 0; depth + 2 < top(); ++depth) {
            if (stack_[depth].form == Spill::Form::Array && stack_[depth].slot == slot)
                return leave();
        }
        const ValueKind kind = *element_kinds_[slot];
        const auto index_form = stack_[top() - 1].form;
        if (index_form == Spill::Form::Array || index_form == Spill::Form::Box) return leave();
        const std::int32_t guard = exit_point(static_cast<std::uint32_t>(pc_));
        std::uint32_t index = 0;
        std::int32_t offset = 0;
        index_at(top() - 1, index, offset);
        convert(top(), kind, scratch_cell(top()));
        const std::uint32_t view = note(out_.arrays, slot);
        // The view serves for checking the position, the slot for the change itself, since the
        // variable's storage may have to be replaced there.
        RegOp& op = emit(element_code(RCode::WriteBool, kind), view, slot, index);
        op.c = stack_.back().cell;
        op.kind = static_cast<std::uint8_t>(kind);
        op.x = guard;
        op.y = offset;
        stack_.resize(stack_.size() - 3);
        ++pc_;  // the StoreVar that put the changed array back
    }

    void end_here() { end_with(pc_); }

    // A call statement (nothing on the stack) goes to the unit's register code, and its
    // Return comes back to the code after the call, translated for an empty stack. Other calls
    // run on the stack; the code after those is still translated, for the stack code to come
    // back to after the call returns (outside loops: see in_loop_).
    void call(std::int32_t callee) {
        if (callee < 0) return;  // an unknown unit: the call does nothing
        const std::size_t back = pc_ + 1;
        // An entry already recorded with operands cannot be the place a Return comes back to.
        const bool returns_here = back < count_ && (!recorded_[back] || recorded_[back]->empty());
        if (stack_.empty() && returns_here && static_cast<std::size_t>(callee) < count_) {
            const std::int32_t exit = exit_point(static_cast<std::uint32_t>(pc_));
            // The plain position after the call travels in a and is what the run pushes on its
            // call stack.
            emit(RCode::Call, 0, static_cast<std::uint32_t>(back));
            if (aim(static_cast<std::size_t>(callee))) {
                RegOp& op = out_.ops.back();
                op.y = exit;
                op.s = static_cast<std::size_t>(callee) <= pc_ ? 1 : 0;
                // Makes arrive() translate the code after the call on an empty stack although no
                // way falls into it.
                recorded_[back].emplace();
                live_ = false;
                return;
            }
            // The callee cannot be entered with an empty stack in register code, so the Call is
            // taken back, in all three lists.
            out_.ops.pop_back();
            x_target_.pop_back();
            y_target_.pop_back();
        }
        const bool resumable = stack_.empty() && returns_here && !in_loop_[pc_];
        leave();
        if (resumable) recorded_[back].emplace();
    }

    // The end of a unit: back to its caller, or the end of the scan when none called it.
    void unit_return() {
        if (!stack_.empty()) return leave();  // the code after a call expects an empty stack
        emit(RCode::Return, 0, static_cast<std::uint32_t>(pc_)).y =
            exit_point(static_cast<std::uint32_t>(pc_));
        live_ = false;
    }

    // Jumps to `target` when `c` holds (x, y its operands); `before` is the stack at the
    // instruction `at` that starts the branch, for leaving there.
    void branch(Cond c, std::uint32_t x, std::uint32_t y, std::size_t target,
                const std::vector<Spill>& before, std::size_t at) {
        const auto leave_at_start = [&] {
            stack_ = before;
            pc_ = at;
            leave();
        };
        if (!materialize_all()) return leave_at_start();
        if (target <= pc_ && target < count_) {
            // A backward branch counts for the watchdog: through a tail that does.
            if (!recorded_[target] || *recorded_[target] != kinds_of_stack() ||
                op_at_[target] < 0) {
                return leave_at_start();
            }
            RegOp tick;
            tick.code = RCode::TickJump;
            tick.x = static_cast<std::int32_t>(target);
            tick.y = exit_point(static_cast<std::uint32_t>(pc_));
            tails_.push_back(tick);
            emit(branch_code(c), 0, x, y);
            out_.ops.back().x = static_cast<std::int32_t>(tails_.size() - 1);
            x_target_.back() = Target::Tail;
            return;
        }
        emit(branch_code(c), 0, x, y);
        if (!aim(target)) {
            out_.ops.pop_back();
            x_target_.pop_back();
            y_target_.pop_back();
            leave_at_start();
        }
    }

    void jump_if_false(std::size_t target) {
        if (!scalars(1)) return;
        const std::vector<Spill> before = stack_;
        const Spill v = stack_.back();
        stack_.pop_back();
        // A NaN is not equal to zero and therefore counts as true.
        branch(v.kind == ValueKind::Real ? Cond::ZR : Cond::Z, v.cell, 0, target, before, pc_);
    }

    void jump(std::size_t target) {
        if (!materialize_all()) return leave();
        if (target >= count_) {
            end_with(pc_);
            return;
        }
        if (target > pc_) {
            emit(RCode::Jump, 0);
            if (!aim(target)) {
                out_.ops.pop_back();
                x_target_.pop_back();
                y_target_.pop_back();
                return leave();
            }
            live_ = false;
            return;
        }
        if (!recorded_[target] || *recorded_[target] != kinds_of_stack() || op_at_[target] < 0) {
            return leave();
        }
        const std::int32_t tick_exit = exit_point(static_cast<std::uint32_t>(pc_));
        if (!invert_loop(static_cast<std::size_t>(op_at_[target]), tick_exit)) {
            emit(RCode::TickJump, 0).y = tick_exit;
            out_.ops.back().x = static_cast<std::int32_t>(target);
            x_target_.back() = Target::Pc;
        }
        live_ = false;
    }

    // A loop's back edge as its condition turned round: the condition's ops again, then a
    // branch to the body while it holds, then the way out.
    bool invert_loop(std::size_t first, std::int32_t tick_exit) {
        // Looks for the branch that ends the loop's condition, past at most longest_header ops
        // that do not transfer control.
        std::size_t at = first;
        while (at < out_.ops.size() && at < first + longest_header &&
               out_.ops[at].code < RCode::Jump)
            ++at;
        // A branch marked Target::Op is one that was made here for an inner loop; it goes to that
        // loop's body and not to a way out.
        if (at >= out_.ops.size() || !is_branch(out_.ops[at].code) || x_target_[at] == Target::Op) {
            return false;
        }
        const std::size_t header_branch = at;
        if (first == header_branch) {
            // Without ops for the condition, one Loop op ticks, tests and jumps. A loop that runs
            // while i < 10 starts with a BrGeI to the way out; its back edge is a LoopLtI to the
            // op after that branch, followed by a Jump to the way out.
            RegOp loop = out_.ops[header_branch];
            loop.code = static_cast<RCode>(
                static_cast<int>(branch_code(negation(condition_of(loop.code)))) + 1);
            loop.x = static_cast<std::int32_t>(header_branch + 1);
            loop.y = tick_exit;
            out_.ops.push_back(loop);
            x_target_.push_back(Target::Op);
            y_target_.push_back(Target::Op);
        } else {
            emit(RCode::Tick, 0).y = tick_exit;
            // Copied together with their exits: at the end of the loop the operands are in the
            // same registers and of the same kinds as at its start, so the condition can be
            // evaluated there unchanged.
            for (std::size_t k = first; k < header_branch; ++k) {
                out_.ops.push_back(out_.ops[k]);
                x_target_.push_back(x_target_[k]);
                y_target_.push_back(y_target_[k]);
            }
            RegOp again = out_.ops[header_branch];
            again.code = branch_code(negation(condition_of(again.code)));
            again.x = static_cast<std::int32_t>(header_branch + 1);
            out_.ops.push_back(again);
            x_target_.push_back(Target::Op);
            y_target_.push_back(Target::Op);
        }
        // The way out takes over the target of the start's branch together with its type, so
        // finish() resolves both alike.
        RegOp out = out_.ops[header_branch];
        out.code = RCode::Jump;
        out_.ops.push_back(out);
        x_target_.push_back(x_target_[header_branch]);
        y_target_.push_back(Target::Op);
        return true;
    }

    // The index of a 2-D element read, (i - 1) * 20 + k - 1 say, is a MulS by the row's length
    // and an AddS before the read: a Read2d in the MulS's place does the three at once. The
    // AddS and the read stay behind it, for its way out and for jumps that land between them.
    void fuse_2d_reads() {
        std::vector<RegOp>& ops = out_.ops;
        for (std::size_t k = 0; k + 2 < ops.size(); ++k) {
            const RegOp& mul = ops[k];
            const RegOp& add = ops[k + 1];
            const RegOp& read = ops[k + 2];
            // The row's product may come second (k - 1 + (i - 1) * 20), as where the compiler
            // checks each index of the element alone.
            const bool row_first = add.a == mul.d;
            // Exactly one operand of the AddS must be the product, and the read must use the sum
            // as its index. The stride has to be a constant, since it moves into the op. Shifts of
            // 32 stand for DINT arithmetic, which the fused op reproduces.
            if (mul.code != RCode::MulS || mul.s != 32 || add.code != RCode::AddS || add.s != 32 ||
                read.code < RCode::ReadBool || read.code > RCode::ReadOther ||
                row_first == (add.b == mul.d) || read.b != add.d ||
                mul.b < kinds_.size() + 2 * register_count) {
                continue;
            }
            const std::int64_t stride = out_.cells[mul.b].i;
            // x has 32 bits, and a DWORD constant such as 4294967295 does not fit.
            if (stride < INT32_MIN || stride > INT32_MAX) continue;
            // Based on the read, so d, the view, the offset and the kind carry over. Its x gives
            // way to the stride; the exit is still to be found in the read two ops on.
            RegOp fused = read;
            fused.code =
                static_cast<RCode>(static_cast<int>(RCode::Read2dBool) +
                                   static_cast<int>(read.code) - static_cast<int>(RCode::ReadBool));
            fused.b = mul.a;
            fused.c = row_first ? add.b : add.a;
            fused.x = static_cast<std::int32_t>(stride);
            // Replaced in place, so no op moves and the resolved targets stay right.
            ops[k] = fused;
        }
    }

    // Targets resolved, the tails after the code, the variables listed.
    void finish() {
        const auto tail_base = static_cast<std::int32_t>(out_.ops.size());
        for (const RegOp& tail : tails_) {
            out_.ops.push_back(tail);
            x_target_.push_back(tail.code == RCode::TickJump ? Target::Pc : Target::Op);
            y_target_.push_back(Target::Op);
        }
        for (std::size_t k = 0; k < out_.ops.size(); ++k) {
            RegOp& op = out_.ops[k];
            if (x_target_[k] == Target::Pc) op.x = op_at_[static_cast<std::size_t>(op.x)];
            if (x_target_[k] == Target::Tail) op.x += tail_base;
        }
        // -1 marks positions at which the register code cannot be entered.
        out_.returns.assign(count_ + 1, -1);
        out_.after_calls.assign(count_ + 1, -1);
        for (std::size_t at = 0; at < count_; ++at) {
            // Only entries reached with an empty stack qualify, because neither way back carries
            // any operands.
            if (!entries_[at] || !recorded_[at] || !recorded_[at]->empty()) continue;
            if (!in_loop_[at]) out_.returns[at] = op_at_[at];
            // Not limited to code outside loops: a Return that is already in register code just
            // jumps.
            if (at > 0 && plain_[at - 1].code == byte_of(Opcode::CallPou))
                out_.after_calls[at] = op_at_[at];
        }
        for (std::size_t slot = 0; slot < kinds_.size(); ++slot) {
            // Variables that no translated instruction touches are neither loaded nor checked, so
            // their kind cannot keep a scan off the register code.
            if (used_[slot])
                out_.variables.push_back(
                    {static_cast<std::uint32_t>(slot), kinds_[slot], written_[slot]});
        }
    }

    const std::vector<Vm::Op>& plain_;
    const std::size_t count_;
    // Positions that can be reached other than from the one before: jump targets, the starts of
    // called units and the instructions after calls.
    std::vector<bool> entries_;
    // Instructions inside a loop, where going back and forth between the two codes at every
    // iteration would cost more than staying on the stack code until the loop ends.
    std::vector<bool> in_loop_;
    // Kinds of the operands with which an entry is reached, lowest first; without a value until a
    // way in is known. An empty list is something else: a known way in without operands.
    std::vector<std::optional<std::vector<ValueKind>>> recorded_;
    // Index of the first op of each plain instruction, -1 where it has not been translated.
    std::vector<std::int32_t> op_at_;
    // Scalar variables that need their cell loaded; written_ marks those that also go back to
    // memory.
    std::vector<bool> used_;
    std::vector<bool> written_;
    // Kinds by slot, taken from the initial values; load_registers compares them with the actual
    // ones at run time. The number of slots also fixes where the registers start among the cells.
    std::vector<ValueKind> kinds_;
    std::vector<std::optional<ValueKind>> element_kinds_;
    std::vector<Spill> stack_;
    std::vector<Target> x_target_;
    std::vector<Target> y_target_;
    // Ops that belong behind the main code: the Ends of jumps past the end and the TickJumps of
    // backward branches.
    std::vector<RegOp> tails_;
    struct Copy {
        std::uint32_t variable;  // the variable's cell
        std::uint32_t source;    // a variable's or a constant's cell holding the same value
    };
    std::vector<Copy> copies_;  // along the straight code since the last way in
    RegisterCode out_;
    std::size_t pc_ = 0;
    std::size_t barrier_ = 0;
    // False after an op that does not go on to the next instruction, until an entry with a known
    // stack is reached.
    bool live_ = true;
};

}  // namespace

// The result holds slot numbers and plain positions, no references to the arguments, but it fits
// only this code and these slots: a change in either needs a new translation.
RegisterCode translate_registers(const std::vector<Vm::Op>& plain,
                                 const std::vector<zq_plc_types::VariableSlot>& slots) {
    return Translator(plain, slots).run();
}

}  // namespace zq_plc_runtime::vm
