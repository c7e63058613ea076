// Places: a variable followed by any chain of fields and elements (s.a.b, buf[k].id,
// s.arr[i].f), read by loading the variable and taking each part in turn, and written by
// putting the new value into a copy of each container, innermost first, up to the variable.

#include "generator.hpp"

#include <fmt/format.h>

namespace zq_stc::codegen {

std::optional<Generator::Place> Generator::resolve_place(const st_syntax::Expr& target) const {
    if (const auto* id = std::get_if<st_syntax::Identifier>(&target.node)) {
        auto slot = find_variable(id->name);
        if (!slot) return std::nullopt;
        return Place{.slot = *slot, .accessors = {}, .type = slot_types_[*slot]};
    }
    if (const auto* paren = std::get_if<st_syntax::ParenExpr>(&target.node)) {
        return resolve_place(*paren->inner);
    }
    if (const auto* member = std::get_if<st_syntax::MemberExpr>(&target.node)) {
        auto place = resolve_place(*member->base);
        if (!place) return std::nullopt;
        if (auto field = struct_field(place->type, member->member)) {
            place->accessors.push_back({.field = field->position});
            place->type = field->type;
            return place;
        }
        // A variable whose type is not written down (a hidden one) still has its fields.
        auto position = place->accessors.empty()
                            ? find_struct_field_index(place->slot, member->member)
                            : std::nullopt;
        if (!position) return std::nullopt;
        place->accessors.push_back({.field = *position});
        place->type = nullptr;
        return place;
    }
    if (const auto* index = std::get_if<st_syntax::IndexExpr>(&target.node)) {
        auto place = resolve_place(*index->base);
        if (!place) return std::nullopt;
        place->accessors.push_back({.index = index, .container = place->type});
        const auto* array =
            place->type ? std::get_if<st_syntax::ArrayType>(&place->type->node) : nullptr;
        place->type = array ? array->element.get() : nullptr;
        return place;
    }
    return std::nullopt;
}

std::optional<Generator::FieldRef> Generator::struct_field(const st_syntax::TypeSpec* type,
                                                           std::string_view name) const {
    const auto* named = type ? std::get_if<st_syntax::NamedType>(&type->node) : nullptr;
    const StructDef* def = named ? types_.find_struct(to_upper(named->name)) : nullptr;
    if (!def) return std::nullopt;
    const auto& fields = def->fields();
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].name == name) {
            return FieldRef{static_cast<std::int32_t>(k), fields[k].type.get()};
        }
    }
    return std::nullopt;
}

const st_syntax::TypeSpec* Generator::type_of(const st_syntax::Expr& expr) const {
    if (const auto* member = std::get_if<st_syntax::MemberExpr>(&expr.node)) {
        if (const st_syntax::TypeSpec* type = instance_member_type(*member)) return type;
    }
    auto place = resolve_place(expr);
    return place ? place->type : nullptr;
}

std::string Generator::unresolved_member(const st_syntax::MemberExpr& member,
                                         std::string_view use) const {
    if (resolve_place(*member.base)) {
        return fmt::format("Unknown field '{}' on variable '{}'", member.member,
                           source_text(member.base->span));
    }
    // The name the chain starts from, when nothing of that name is declared.
    const st_syntax::Expr* root = member.base.get();
    for (;;) {
        if (const auto* inner = std::get_if<st_syntax::MemberExpr>(&root->node)) {
            root = inner->base.get();
        } else if (const auto* index = std::get_if<st_syntax::IndexExpr>(&root->node)) {
            root = index->base.get();
        } else {
            break;
        }
    }
    const auto* name = std::get_if<st_syntax::Identifier>(&root->node);
    if (name && !find_variable(name->name) && !find_instance(name->name) &&
        !find_user_instance(name->name)) {
        return fmt::format("Unknown variable '{}'{}", name->name, use);
    }
    return "Invalid member access target";
}

std::string_view Generator::source_text(st_syntax::Span span) const {
    if (span.start > span.end || span.end > source_.size()) return {};
    return source_.substr(span.start, span.end - span.start);
}

void Generator::load_place(const Place& place, std::size_t accessor_count) {
    emit(Opcode::LoadVar, static_cast<std::int32_t>(place.slot));
    for (std::size_t k = 0; k < accessor_count; ++k) {
        const Accessor& accessor = place.accessors[k];
        if (accessor.index) {
            emit_element(Opcode::LoadArrayIndex,
                         compile_element_position(*accessor.index, accessor.container,
                                                  accessor.index->base->span));
        } else {
            emit(Opcode::LoadStructField, accessor.field);
        }
    }
}

// Leaves the new value of the place cut after `level` accessors on the stack: the changed
// element or field is written into a copy of its container, level by level, up to the
// variable itself.
void Generator::compile_new_value(const Place& place, std::size_t level, const ValueCode& value) {
    if (level == place.accessors.size()) {
        value();
        return;
    }
    const Accessor& accessor = place.accessors[level];
    if (accessor.index) {
        load_place(place, level);
        auto bounds = compile_element_position(*accessor.index, accessor.container,
                                               accessor.index->base->span);
        compile_new_value(place, level + 1, value);
        emit_element(Opcode::StoreArrayIndex, bounds);
    } else {
        compile_new_value(place, level + 1, value);
        load_place(place, level);
        emit(Opcode::StoreStructField, accessor.field);
    }
}

}  // namespace zq_stc::codegen
