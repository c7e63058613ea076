#pragma once
// User types from TYPE blocks, looked up by their upper-cased names.

#include <st_syntax/ast.hpp>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zq_stc::codegen {

// Hash maps keyed by name that are searched with a string_view, without building a string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
        return std::hash<std::string_view>{}(name);
    }
};
template <typename Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

struct StructDef {
    std::string name;                                 // as declared
    std::shared_ptr<const st_syntax::TypeSpec> type;  // holds a StructType

    const std::vector<st_syntax::VarDecl>& fields() const;
};

class TypeTable {
  public:
    void add(std::span<const st_syntax::TypeDecl> types);

    const StructDef* find_struct(std::string_view upper_name) const;
    // The value names of an enumeration type, or null.
    const st_syntax::EnumType* find_enum(std::string_view upper_name) const;
    // Whether some enumeration type has a value of exactly this name.
    bool is_enum_value(std::string_view name) const;

  private:
    NameMap<StructDef> structs_;
    NameMap<std::shared_ptr<const st_syntax::TypeSpec>> enums_;
};

std::string to_upper(std::string_view text);

}  // namespace zq_stc::codegen
