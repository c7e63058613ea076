// Bits of integer and bit-string variables: x.3 (or x.%X3) reads bit 3 of x as a BOOL, and
// x.3 := v sets or clears that bit alone, leaving the others as they were.

#include "generator.hpp"

#include <fmt/format.h>

#include <array>

namespace zq_stc::codegen {

namespace {

struct BitWidth {
    std::string_view type;
    unsigned bits;
};

// Types stored in 32 bits at most (LINT and LWORD among them) keep only those.
constexpr std::array<BitWidth, 12> bit_widths{{
    {"BYTE", 8},
    {"SINT", 8},
    {"USINT", 8},
    {"WORD", 16},
    {"INT", 16},
    {"UINT", 16},
    {"DWORD", 32},
    {"DINT", 32},
    {"UDINT", 32},
    {"LWORD", 32},
    {"LINT", 32},
    {"ULINT", 32},
}};

}  // namespace

std::optional<std::uint32_t> Generator::bit_mask(const st_syntax::BitAccess& access,
                                                 st_syntax::Span span) {
    const st_syntax::TypeSpec* type = type_of(*access.base);
    const auto* named = type ? std::get_if<st_syntax::NamedType>(&type->node) : nullptr;
    const std::string upper = named ? to_upper(named->name) : std::string();
    for (const BitWidth& width : bit_widths) {
        if (width.type != upper) continue;
        if (access.bit >= width.bits) {
            push_error(fmt::format("Bit {} is out of range for {} '{}' (bits 0 to {})", access.bit,
                                   upper, source_text(access.base->span), width.bits - 1),
                       span);
            return std::nullopt;
        }
        return std::uint32_t{1} << access.bit;
    }
    push_error(fmt::format("'{}' has no bits to address: it is no integer or bit-string variable",
                           source_text(access.base->span)),
               span);
    return std::nullopt;
}

void Generator::compile_bit_read(const st_syntax::Expr& expr, const st_syntax::BitAccess& access) {
    if (!bit_mask(access, expr.span)) {
        emit(Opcode::PushDint, 0);
        return;
    }
    compile_expr(*access.base);
    emit(Opcode::PushDint, static_cast<std::int32_t>(access.bit));
    emit(Opcode::Shr);
    emit(Opcode::PushDint, 1);
    emit(Opcode::And);
    emit(Opcode::IntToBool, 1);
}

void Generator::compile_bit_store(const st_syntax::Expr& target, const st_syntax::BitAccess& access,
                                  const ValueCode& value) {
    auto mask = bit_mask(access, target.span);
    auto place = mask ? resolve_place(*access.base) : std::nullopt;
    if (!place) {
        value();
        if (mask) push_error("Unknown variable '?' in assignment", target.span);
        return;
    }
    // SEL(v, x AND NOT mask, x OR mask): the variable with the bit cleared or set.
    const std::size_t depth = place->accessors.size();
    compile_new_value(*place, 0, [&] {
        value();
        load_place(*place, depth);
        emit(Opcode::PushDint, static_cast<std::int32_t>(~*mask));
        emit(Opcode::And);
        load_place(*place, depth);
        emit(Opcode::PushDint, static_cast<std::int32_t>(*mask));
        emit(Opcode::Or);
        emit(Opcode::Sel, 3);
    });
    emit(Opcode::StoreVar, static_cast<std::int32_t>(place->slot));
}

}  // namespace zq_stc::codegen
