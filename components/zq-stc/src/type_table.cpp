/*
 * Keeps the structures and enumerations of TYPE blocks in two maps under upper-cased names, with
 * the finders expecting a name already passed through to_upper; declarations of other kinds are
 * not stored.
 */
#include "type_table.hpp"

#include <cctype>

namespace zq_stc::codegen {

const std::vector<st_syntax::VarDecl>& StructDef::fields() const {
    return std::get<st_syntax::StructType>(type->node).fields;
}

void TypeTable::add(std::span<const st_syntax::TypeDecl> types) {
    for (const st_syntax::TypeDecl& decl : types) {
        std::string key = to_upper(decl.name);
        if (std::holds_alternative<st_syntax::StructType>(decl.type->node)) {
            // The last declaration of a name wins. If its kind changed, the entry in the other map
            // has to go, or both finders would answer for one name.
            enums_.erase(key);
            structs_[key] = StructDef{decl.name, decl.type};
        } else if (std::holds_alternative<st_syntax::EnumType>(decl.type->node)) {
            structs_.erase(key);
            enums_[key] = decl.type;
        }
    }
}

const StructDef* TypeTable::find_struct(std::string_view upper_name) const {
    auto it = structs_.find(upper_name);
    return it == structs_.end() ? nullptr : &it->second;
}

const st_syntax::EnumType* TypeTable::find_enum(std::string_view upper_name) const {
    auto it = enums_.find(upper_name);
    return it == enums_.end() ? nullptr : &std::get<st_syntax::EnumType>(it->second->node);
}

bool TypeTable::is_enum_value(std::string_view name) const {
    for (const auto& [type_name, type] : enums_) {
        for (const st_syntax::EnumValue& value : std::get<st_syntax::EnumType>(type->node).values) {
            if (value.name == name) return true;
        }
    }
    return false;
}

std::string to_upper(std::string_view text) {
    std::string upper(text);
    // std::toupper is undefined for negative values, which a plain char above 127 can have, hence
    // the step through unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

}  // namespace zq_stc::codegen
