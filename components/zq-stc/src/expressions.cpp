// Expressions: each leaves exactly one value on the operand stack. An expression that cannot
// be compiled reports an error and leaves Dint 0 in its place, so the code around it keeps
// its shape.

#include "functions.hpp"
#include "generator.hpp"

#include <fmt/format.h>
#include <zq_plc_types/array_bounds.hpp>

#include <algorithm>
#include <bit>

namespace zq_stc::codegen {

namespace {

// compile_expr emits this instruction after both operands, so the left value lies beneath the
// right one when it runs. The return after the switch is there for a value that matches none of
// the cases.
Opcode binary_opcode(st_syntax::BinaryOp op) {
    using enum st_syntax::BinaryOp;
    switch (op) {
        case Add:
            return Opcode::Add;
        case Sub:
            return Opcode::Sub;
        case Mul:
            return Opcode::Mul;
        case Div:
            return Opcode::Div;
        case Mod:
            return Opcode::Modulo;
        case Pow:
            return Opcode::Pow;
        case Eq:
            return Opcode::Eq;
        case Ne:
            return Opcode::Ne;
        case Lt:
            return Opcode::Lt;
        case Le:
            return Opcode::Le;
        case Gt:
            return Opcode::Gt;
        case Ge:
            return Opcode::Ge;
        case And:
            return Opcode::And;
        case Or:
            return Opcode::Or;
        case Xor:
            return Opcode::Xor;
    }
    return Opcode::Add;
}

// A text that an integer variable was given computes as REAL 0, and REAL sums are exact, in
// whatever order, only for whole numbers below this size.
constexpr std::int64_t exact_in_real = std::int64_t{1} << 24;

// Both bounds are exclusive: 16777215 passes, 16777216 and -16777216 do not.
bool exact_as_real(std::int64_t value) {
    return value > -exact_in_real && value < exact_in_real;
}

// Signed overflow is undefined in C++, so the sum is formed in unsigned arithmetic, which wraps
// modulo 2^64.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// An integer literal as the code pushes it (`PushDint`, possibly negated): a named constant
// is loaded with its declared kind, whose narrower wrap-around would not fold.
std::optional<std::int64_t> pushed_literal(const st_syntax::Expr& expr) {
    // The empty set of constants is what keeps a named constant from counting as a literal here;
    // constant_position passes constants_ instead, because it folds the whole index and leaves no
    // arithmetic for run time.
    auto value = constant_integer(expr, {});
    if (!value) return std::nullopt;
    return low_32_bits(*value);
}

// The standard functions of any number of arguments whose instruction takes two.
bool is_pairwise(Opcode op) {
    // compile_call chains these over more than two arguments. An instruction that takes all its
    // arguments at once must stay out of this list.
    return op == Opcode::Max || op == Opcode::Min || op == Opcode::Concat;
}

}  // namespace

// Splits an index into a base and a literal offset, so that base + offset is the value of the
// expression. For (i + 3) - 1 the outer step finds the literal 1, the recursion returns i with 3,
// and the result is i with 2. Where nothing may be split off, the result is the expression itself
// with 0, which a caller can compile as it stands.
Generator::OffsetIndex Generator::split_offset(const st_syntax::Expr& expr) const {
    const auto* binary = std::get_if<st_syntax::BinaryExpr>(&expr.node);
    if (const auto* paren = std::get_if<st_syntax::ParenExpr>(&expr.node)) {
        OffsetIndex inner = split_offset(*paren->inner);
        // A base other than the content of the parentheses means that something was split off
        // inside them. Otherwise the parenthesized expression falls through, is no binary node,
        // and comes back whole.
        if (inner.base != paren->inner.get()) return inner;
    }
    if (!binary ||
        (binary->op != st_syntax::BinaryOp::Add && binary->op != st_syntax::BinaryOp::Sub)) {
        return {&expr, 0};
    }
    const bool add = binary->op == st_syntax::BinaryOp::Add;
    const st_syntax::Expr* rest = binary->lhs.get();
    auto literal = pushed_literal(*binary->rhs);
    // The literal may stand on the left of a sum only: 5 + i is i with 5, but 5 - i is not i plus
    // any constant.
    if (!literal && add) {
        literal = pushed_literal(*binary->lhs);
        rest = binary->rhs.get();
    }
    if (!literal) return {&expr, 0};
    // The rest may hold further literals: i + 1 + 2 parses as (i + 1) + 2, so the recursion gives
    // i with 1 and the sum becomes 3.
    OffsetIndex inner = split_offset(*rest);
    // Only integers wrap the same way whichever order the literals are added in (a REAL
    // would round on the way).
    if (!is_integer_valued(*inner.base)) return {&expr, 0};
    const std::int64_t offset =
        add ? wrapping_add(inner.offset, *literal) : wrapping_sub(inner.offset, *literal);
    // The literal and the running sum must both stay in the exact range. For i + 16777216 the
    // expression is returned unsplit, and the addition happens at run time as written.
    if (!exact_as_real(*literal) || !exact_as_real(offset)) return {&expr, 0};
    return {inner.base, offset};
}

// True only where the operands prove an integer; false also covers an expression whose type is not
// known. split_offset relies on this, so a doubtful case must answer false.
bool Generator::is_integer_valued(const st_syntax::Expr& expr) const {
    using st_syntax::BinaryOp;
    if (std::holds_alternative<st_syntax::IntegerLiteral>(expr.node)) return true;
    if (const auto* paren = std::get_if<st_syntax::ParenExpr>(&expr.node)) {
        return is_integer_valued(*paren->inner);
    }
    if (const auto* unary = std::get_if<st_syntax::UnaryExpr>(&expr.node)) {
        // Negation keeps an integer an integer. NOT is not accepted, so an index that uses it is
        // never split there.
        return unary->op == st_syntax::UnaryOp::Neg && is_integer_valued(*unary->operand);
    }
    if (const auto* binary = std::get_if<st_syntax::BinaryExpr>(&expr.node)) {
        const bool arithmetic = binary->op == BinaryOp::Add || binary->op == BinaryOp::Sub ||
                                binary->op == BinaryOp::Mul || binary->op == BinaryOp::Div ||
                                binary->op == BinaryOp::Mod;
        // One operand that is not an integer spoils the whole expression: i * 2 + j qualifies for
        // integer i and j, i + r with a REAL r does not. Powers, comparisons and bit operations do
        // not qualify even with integers on both sides.
        return arithmetic && is_integer_valued(*binary->lhs) && is_integer_valued(*binary->rhs);
    }
    // A variable, field or element keeps the numeric kind it is declared with.
    const st_syntax::TypeSpec* type = type_of(expr);
    const auto* named = type ? std::get_if<st_syntax::NamedType>(&type->node) : nullptr;
    auto elementary = named ? elementary_type(to_upper(named->name)) : std::nullopt;
    if (!elementary) return false;
    // Kinds that are not listed count as not integer, so a new kind merely goes unsplit until it
    // is added here.
    switch (*elementary) {
        case Elementary::Byte:
        case Elementary::Int:
        case Elementary::Dint:
        case Elementary::Word:
        case Elementary::Dword:
            return true;
        default:
            return false;
    }
}

// Folds an element whose indices are all constant into its zero-based row-major position. With
// dimensions 1..3 and 0..4 the strides are 5 and 1, and [2, 3] gives (2 - 1) * 5 + 3 = 8. The
// result is none if an index is not constant and -1 if one is out of range. There must be an index
// and a stride for each dimension; compile_element_position checks the number of indices first.
std::optional<std::int32_t> Generator::constant_position(
    const st_syntax::IndexExpr& index, const std::vector<ArrayDim>& dims,
    const std::vector<std::int64_t>& strides) const {
    std::int64_t position = 0;
    bool overflow = false;
    for (std::size_t k = 0; k < dims.size(); ++k) {
        auto value = constant_integer(*index.indices[k], constants_);
        if (!value) return std::nullopt;
        // The flag sticks and the loop goes on, so a later index that is not constant still makes
        // the result none rather than -1.
        std::int64_t offset = 0;
        overflow |= __builtin_sub_overflow(*value, dims[k].low, &offset);
        // Each dimension is checked on its own, because a sum that is in range can hide a wrong
        // index: with dimensions 1..3 and 0..4, [1, 5] would give 5, the position of [2, 0].
        overflow |= offset < 0 || offset >= dims[k].count;
        overflow |= __builtin_mul_overflow(offset, strides[k], &offset);
        overflow |= __builtin_add_overflow(position, offset, &position);
    }
    // A position outside the 32-bit range addresses no element, as -1 does.
    if (overflow || position < INT32_MIN || position > INT32_MAX) return -1;
    return static_cast<std::int32_t>(position);
}

// Chooses the code by the kind of node. The chain has no final else, so a new node kind needs its
// own branch here that leaves one value; without one it would compile to nothing.
void Generator::compile_expr(const st_syntax::Expr& expr) {
    std::visit(
        [&](const auto& node) {
            using Node = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<Node, st_syntax::IntegerLiteral>) {
                emit(Opcode::PushDint, low_32_bits(node.value));
            } else if constexpr (std::is_same_v<Node, st_syntax::RealLiteral>) {
                // The operand is an integer, so the value is narrowed to a 32-bit float and its
                // bits are carried: 1.0 travels as 1065353216.
                emit(Opcode::PushReal, std::bit_cast<std::int32_t>(static_cast<float>(node.value)));
            } else if constexpr (std::is_same_v<Node, st_syntax::BoolLiteral>) {
                emit(Opcode::PushBool, node.value ? 1 : 0);
            } else if constexpr (std::is_same_v<Node, st_syntax::StringLiteral>) {
                emit(Opcode::PushString, intern_name(node.value));
            } else if constexpr (std::is_same_v<Node, st_syntax::TimeLiteral>) {
                emit(Opcode::PushTime, parse_time_literal(node.text));
            } else if constexpr (std::is_same_v<Node, st_syntax::DateLiteral>) {
                compile_date_literal(expr, node);
            } else if constexpr (std::is_same_v<Node, st_syntax::Identifier>) {
                // Variables are looked up first, so a variable hides an enumeration value of the
                // same name.
                if (auto slot = find_variable(node.name)) {
                    emit(Opcode::LoadVar, static_cast<std::int32_t>(*slot));
                } else if (types_.is_enum_value(node.name)) {
                    // A bare enumeration value, as in state := Running.
                    emit(Opcode::PushEnum, intern_name(node.name));
                } else {
                    push_error(fmt::format("Unknown variable '{}'", node.name), expr.span);
                    emit(Opcode::PushDint, 0);
                }
            } else if constexpr (std::is_same_v<Node, st_syntax::DirectAddress>) {
                emit(Opcode::LoadIo, static_cast<std::int32_t>(encode_io_address(node)));
            } else if constexpr (std::is_same_v<Node, st_syntax::BinaryExpr>) {
                // Both operands are compiled without a jump between them, so AND and OR evaluate
                // their right side whatever the left one gives.
                compile_expr(*node.lhs);
                compile_expr(*node.rhs);
                emit(binary_opcode(node.op));
            } else if constexpr (std::is_same_v<Node, st_syntax::UnaryExpr>) {
                compile_expr(*node.operand);
                emit(node.op == st_syntax::UnaryOp::Neg ? Opcode::Neg : Opcode::Not);
            } else if constexpr (std::is_same_v<Node, st_syntax::Call>) {
                compile_call(expr, node);
            } else if constexpr (std::is_same_v<Node, st_syntax::IndexExpr>) {
                compile_index(expr, node);
            } else if constexpr (std::is_same_v<Node, st_syntax::MemberExpr>) {
                compile_member(expr, node);
            } else if constexpr (std::is_same_v<Node, st_syntax::ParenExpr>) {
                compile_expr(*node.inner);
            } else if constexpr (std::is_same_v<Node, st_syntax::BitAccess>) {
                compile_bit_read(expr, node);
            } else if constexpr (std::is_same_v<Node, st_syntax::ArrayInit> ||
                                 std::is_same_v<Node, st_syntax::StructInit>) {
                push_error("An initial value list belongs in a declaration", expr.span);
                emit(Opcode::PushDint, 0);
            }
        },
        expr.node);
}

// The lookup order decides which meaning a name has: a callee first, then the table of
// function_opcode, then the conversion names. A callee therefore hides a standard function of its
// name, and INT_TO_REAL, which is in the table, never reaches read_conversion_name.
void Generator::compile_call(const st_syntax::Expr& expr, const st_syntax::Call& call) {
    if (const Callee* callee = find_callee(call.name)) {
        compile_function_call(expr, *callee, call);
        return;
    }
    const std::string upper = to_upper(call.name);
    auto op = function_opcode(upper);
    if (!op) {
        if (auto conversion = read_conversion_name(upper)) {
            return compile_conversion(expr, call, *conversion);
        }
    }
    // MAX(a, b, c) becomes a, b, Max, c, Max, so no more than two of its values wait on the stack
    // between arguments. Calls with two arguments or fewer take the ordinary path below.
    if (op && is_pairwise(*op) && call.args.size() > 2) {
        // The instruction takes two values: each further argument meets the result so far.
        std::size_t pushed = 0;
        for (const st_syntax::Argument& arg : call.args) {
            if (!arg.value) continue;
            compile_expr(*arg.value);
            if (++pushed > 1) emit(*op, 2);
        }
        // Arguments without a value are skipped above; if that leaves none, a 0 stands in so that
        // the call still yields a value. A single pushed value is itself the result.
        if (pushed == 0) emit(Opcode::PushDint, 0);
        return;
    }
    // The arguments of an unknown function are compiled too, so that mistakes inside them are
    // reported as well.
    for (const st_syntax::Argument& arg : call.args) {
        if (arg.value) compile_expr(*arg.value);
    }
    if (op) {
        emit(*op, static_cast<std::int32_t>(call.args.size()));
    } else {
        push_error(fmt::format("Unknown function '{}'", call.name), expr.span);
        emit(Opcode::PushDint, 0);
    }
}

// Tries the readings of a.b in turn: a member of an instance, an output of a timer, counter or
// edge block, a value of an enumeration type, and last a stored field. The two in the middle need
// a plain name before the dot.
void Generator::compile_member(const st_syntax::Expr& expr, const st_syntax::MemberExpr& member) {
    if (compile_instance_member(expr, member)) return;
    const auto* base = std::get_if<st_syntax::Identifier>(&member.base->node);
    if (const FbInstance* instance = base ? find_instance(base->name) : nullptr) {
        switch (instance->family) {
            case FbFamily::Timer:
                emit(Opcode::LoadVar,
                     static_cast<std::int32_t>(member.member == "ET" ? instance->value_slot
                                                                     : instance->q_slot));
                return;
            case FbFamily::Counter:
                emit(Opcode::LoadVar,
                     static_cast<std::int32_t>(member.member == "CV" ? instance->value_slot
                                                                     : instance->q_slot));
                return;
            case FbFamily::Edge:
                if (member.member == "Q") {
                    emit(Opcode::LoadVar, static_cast<std::int32_t>(instance->q_slot));
                } else {
                    emit(Opcode::PushDint, 0);
                }
                return;
        }
    }
    if (base && types_.find_enum(to_upper(base->name))) {
        // Only the value's name is pushed, so the qualified form yields the same constant as the
        // bare name does in compile_expr.
        emit(Opcode::PushEnum, intern_name(member.member));
        return;
    }
    if (auto place = resolve_place(expr)) {
        load_place(*place, place->accessors.size());
        return;
    }
    push_error(unresolved_member(member, ""), expr.span);
    emit(Opcode::PushDint, 0);
}

// An element of a known place is loaded through its whole accessor path. Otherwise the base is
// computed as a value, and since no declared type goes along, the first index serves as the
// position and the read carries no bounds.
void Generator::compile_index(const st_syntax::Expr& expr, const st_syntax::IndexExpr& index) {
    if (auto place = resolve_place(expr)) {
        load_place(*place, place->accessors.size());
        return;
    }
    compile_expr(*index.base);
    emit_element(Opcode::LoadArrayIndex,
                 compile_element_position(index, nullptr, index.base->span));
}

// Returns a slot whose array holds its own indices, so count 3 gives 0, 1, 2. Reading it at an
// index gives that index back, which lets an ordinary element read check one dimension. Dimensions
// of equal count share a slot. The caller has already limited the count to
// max_values_per_variable.
std::int32_t Generator::dimension_offsets(std::int64_t count) {
    if (auto known = dimension_offset_slots_.find(count); known != dimension_offset_slots_.end()) {
        return known->second;
    }
    zq_plc_types::ArrayItems offsets;
    for (std::int64_t k = 0; k < count; ++k) {
        offsets.push_back(PlcValue::dint(static_cast<std::int32_t>(k)));
    }
    const auto slot = static_cast<std::int32_t>(
        add_slot(fmt::format("_offsets_{}", count), PlcValue::array(std::move(offsets)), nullptr));
    dimension_offset_slots_.emplace(count, slot);
    return slot;
}

// Missing bounds must give an instruction without an operand, because 0 is a valid index into the
// constants.
void Generator::emit_element(Opcode op, std::optional<std::int32_t> bounds) {
    if (bounds) {
        emit(op, *bounds);
    } else {
        emit(op);
    }
}

// Leaves the zero-based row-major position of the element on the stack and returns the constant
// that holds the array's bounds text, or none if the shape is unknown or the number of indices is
// wrong. Each path pushes exactly one position, so the caller can emit its element instruction
// either way.
std::optional<std::int32_t> Generator::compile_element_position(const st_syntax::IndexExpr& index,
                                                                const st_syntax::TypeSpec* array,
                                                                st_syntax::Span span) {
    const auto* array_type = array ? std::get_if<st_syntax::ArrayType>(&array->node) : nullptr;
    auto dims = array_type ? array_dims(*array_type, constants_)
                           : std::expected<std::vector<ArrayDim>, DeclarationError>{};
    // Too large an array was reported with its declaration.
    bool sized =
        dims && !dims->empty() && std::all_of(dims->begin(), dims->end(), [](const ArrayDim& dim) {
            return dim.count <= static_cast<std::int64_t>(max_values_per_variable);
        });
    if (!array_type || !sized) {
        // Without a known shape the first index is the position.
        if (index.indices.empty()) {
            emit(Opcode::PushDint, 0);
        } else {
            compile_expr(*index.indices.front());
        }
        return std::nullopt;
    }
    // Past this check each dimension has its index, which constant_position and the loop below
    // need. After the error a single 0 stands for the position.
    if (dims->size() != index.indices.size()) {
        push_error(
            fmt::format("Wrong number of indices: the array has {} dimension{}", dims->size(),
                        dims->size() == 1 ? "" : "s"),
            st_syntax::join(span, index.indices.empty() ? span : index.indices.back()->span));
        emit(Opcode::PushDint, 0);
        return std::nullopt;
    }
    std::vector<zq_plc_types::ArrayRange> ranges;
    // The upper bound is inclusive: low 1 with count 3 gives 1..3.
    for (const ArrayDim& dim : *dims) ranges.push_back({dim.low, dim.low + dim.count - 1});
    const std::int32_t bounds =
        intern_name(zq_plc_types::array_bounds_text(source_text(span), ranges));
    // Row-major: the last index varies fastest.
    std::vector<std::int64_t> strides(dims->size(), 1);
    // Works from the last dimension to the first: counts 2, 3, 4 give strides 12, 4, 1.
    for (std::size_t k = dims->size() - 1; k > 0; --k) {
        // An empty dimension counts as 1 so that it does not zero the strides before it, and the
        // cap keeps the product from growing with each further dimension.
        strides[k - 1] = std::min<std::int64_t>(
            strides[k] * std::max<std::int64_t>((*dims)[k].count, 1), max_values_per_variable + 1);
    }
    // An index outside its dimension is left to the check at run time, which names it.
    const auto folded = constant_position(index, *dims, strides);
    if (folded && *folded >= 0) {
        emit(Opcode::PushDint, *folded);
        return bounds;
    }
    // The last index first, so that the register code finds the row's product right before the
    // sum and the element read (its fused 2-D read).
    for (std::size_t n = 0; n < dims->size(); ++n) {
        // For an array over 1..3 and 0..4, [i + 1, j] becomes j checked against five offsets, then
        // i checked against three, times 5, plus the first. The lower bound 1 cancels the + 1, so
        // no subtraction is emitted.
        const std::size_t k = dims->size() - 1 - n;
        // The offsets must lie beneath the index for the LoadArrayIndex below. With one dimension
        // this step is dropped, since the position itself then shows whether the index is in
        // range.
        if (dims->size() > 1) emit(Opcode::LoadVar, dimension_offsets((*dims)[k].count));
        // i + 1 into an array from 1 is element i: the lower bound takes up the offset.
        const std::int64_t low = (*dims)[k].low;
        OffsetIndex term = split_offset(*index.indices[k]);
        // A lower bound outside the exact range is not merged with a literal; the index is
        // compiled whole and the bound subtracted from it.
        if (!exact_as_real(low)) term = {index.indices[k].get(), 0};
        compile_expr(*term.base);
        // base + offset - low equals base - (low - offset), so one subtraction covers both. For i
        // + 1 into an array from 0 the shift is -1; for i - 1 into an array from 1 it is 2.
        const std::int64_t shift = wrapping_sub(low, term.offset);
        if (shift != 0) {
            emit(Opcode::PushDint, low_32_bits(shift));
            emit(Opcode::Sub);
        }
        if (dims->size() > 1) {
            emit(Opcode::LoadArrayIndex,
                 intern_name(zq_plc_types::array_bounds_text(source_text(span), ranges, k)));
        }
        if (strides[k] != 1) {
            emit(Opcode::PushDint, low_32_bits(strides[k]));
            emit(Opcode::Mul);
        }
        // The first dimension handled has no earlier sum to join.
        if (n > 0) emit(Opcode::Add);
    }
    return bounds;
}

}  // namespace zq_stc::codegen
