// The standard conversions A_TO_B, TO_B and TRUNC_B, derived from the table of elementary
// names: how the source's class reaches the target's, with the instructions the machine has.
// A numeric value reaches an integer, BOOL or TIME kind as a store into a variable of that
// kind converts it (wrapping into the width), through a hidden slot of the unit per kind; a
// REAL is rounded to the nearest integer first (halves to the even one), or truncated by
// TRUNC_B; texts go through the text conversions.

#include "elementary_names.hpp"
#include "generator.hpp"

#include <fmt/format.h>

namespace zq_stc::codegen {

namespace {

std::string_view date_type_name(st_syntax::DateKind kind) {
    switch (kind) {
        case st_syntax::DateKind::Date:
            return "DATE";
        case st_syntax::DateKind::TimeOfDay:
            return "TIME_OF_DAY";
        case st_syntax::DateKind::DateAndTime:
            return "DATE_AND_TIME";
    }
    return "DATE";
}

bool is_bit_transfer(const ElementaryName& from, const ElementaryName& to) {
    return from.bit_pattern_of_real && to.bit_pattern_of_real && from.type_class != to.type_class;
}

}  // namespace

void Generator::compile_date_literal(const st_syntax::Expr& expr,
                                     const st_syntax::DateLiteral& literal) {
    push_error(
        fmt::format("The type {} is not supported: {}", date_type_name(literal.kind), literal.text),
        expr.span);
    emit(Opcode::PushDint, 0);
}

void Generator::compile_conversion(const st_syntax::Expr& expr, const st_syntax::Call& call,
                                   const ConversionName& conversion) {
    if (conversion.unsupported) {
        push_error(
            fmt::format("The type {} is not supported: {}", *conversion.unsupported, call.name),
            expr.span);
        emit(Opcode::PushDint, 0);
        return;
    }
    const st_syntax::Expr* argument =
        call.args.size() == 1 && call.args.front().kind != st_syntax::ArgumentKind::Output
            ? call.args.front().value.get()
            : nullptr;
    if (!argument) {
        push_error(fmt::format("'{}' takes one argument", call.name), expr.span);
        emit(Opcode::PushDint, 0);
        return;
    }
    // TO_B converts from the type the argument shows; where none shows, as a store does.
    const ElementaryName* from = conversion.from ? conversion.from : static_type(*argument);
    compile_expr(*argument);
    const ElementaryName& to = *conversion.to;
    const TypeClass source = from ? from->type_class : TypeClass::Signed;
    if (conversion.truncating) {
        emit(Opcode::Trunc, 1);
        return convert_to_kind(Elementary::Dint, to);
    }
    const bool to_text = to.type_class == TypeClass::String;
    if ((to_text && source == TypeClass::Time) ||
        (source == TypeClass::String && to.type_class == TypeClass::Time)) {
        push_error(fmt::format("'{}' is not supported: TIME has no text form here", call.name),
                   expr.span);
        return;
    }
    if (to_text) return compile_to_text(source);
    switch (source) {
        case TypeClass::String:
            return compile_from_text(to);
        case TypeClass::Real:
            if (to.type_class == TypeClass::Real) return;
            if (is_bit_transfer(*from, to)) {
                emit(Opcode::RealToDword, 1);
                return;
            }
            if (to.type_class == TypeClass::Bool) return convert_to_kind(Elementary::Real, to);
            emit(Opcode::RealToInt, 1);
            return convert_to_kind(Elementary::Dint, to);
        default:
            if (from && is_bit_transfer(*from, to)) {
                emit(Opcode::DwordToReal, 1);
                return;
            }
            if (!from) return convert_to_kind(std::nullopt, to);
            // A UINT variable holds an INT: its bits are read as the UINT they mean first.
            if (from->storage != from->converted) convert_to_kind(std::nullopt, *from);
            return convert_to_kind(from->converted, to);
    }
}

void Generator::compile_to_text(TypeClass source) {
    switch (source) {
        case TypeClass::String:
            return;
        case TypeClass::Bool:
            // SEL(b, 'FALSE', 'TRUE')
            emit(Opcode::PushString, intern_name("FALSE"));
            emit(Opcode::PushString, intern_name("TRUE"));
            emit(Opcode::Sel, 3);
            return;
        case TypeClass::Real:
            emit(Opcode::RealToString, 1);
            return;
        default:
            emit(Opcode::IntToString, 1);
            return;
    }
}

void Generator::compile_from_text(const ElementaryName& to) {
    switch (to.type_class) {
        case TypeClass::Bool:
            emit(Opcode::PushString, intern_name("TRUE"));
            emit(Opcode::Eq);
            return;
        case TypeClass::Real:
            emit(Opcode::StringToReal, 1);
            return;
        default:
            emit(Opcode::StringToInt, 1);
            return convert_to_kind(Elementary::Dint, to);
    }
}

void Generator::convert_to_kind(std::optional<Elementary> produced, const ElementaryName& to) {
    if (produced == to.converted && !to.sign_from_byte) return;
    auto& slot = conversion_slots_[static_cast<std::size_t>(to.converted)];
    if (!slot) {
        PlcValue kind = default_value(to.converted);
        slot = add_slot(fmt::format("_to_{}", zq_plc_types::type_name(kind.kind())),
                        std::move(kind), nullptr);
    }
    emit(Opcode::StoreVar, static_cast<std::int32_t>(*slot));
    emit(Opcode::LoadVar, static_cast<std::int32_t>(*slot));
    if (to.sign_from_byte) {
        // (b XOR 16#80) - 16#80 reads bit 7 of a BYTE as the sign.
        emit(Opcode::PushDint, 0x80);
        emit(Opcode::Xor);
        emit(Opcode::PushDint, 0x80);
        emit(Opcode::Sub);
    }
}

}  // namespace zq_stc::codegen
