#pragma once
// The elementary type names the language knows, what each is stored as and what a conversion
// to it produces, in one table; the standard conversions (A_TO_B, TO_B, TRUNC_B) and the
// checks of assignments read it.

#include "constants.hpp"

#include <optional>
#include <string_view>

namespace zq_stc::codegen {

// What decides how a value converts and where it may be assigned.
enum class TypeClass { Bool, BitString, Signed, Unsigned, Real, Time, String };

struct ElementaryName {
    std::string_view name;
    Elementary storage;  // what its variables hold
    TypeClass type_class;
    // The kind a conversion to the type produces: unsigned types keep their full range in the
    // unsigned kind of their width; SINT converts through BYTE and then takes the sign of
    // bit 7.
    Elementary converted;
    bool sign_from_byte = false;
    // DWORD and LWORD with REAL and LREAL: the bit pattern is carried over unchanged.
    bool bit_pattern_of_real = false;
};

// The row of an upper-cased type name, or none.
const ElementaryName* find_elementary_name(std::string_view upper);

// Standard types that values cannot hold here (DATE, TIME_OF_DAY, ...): the name, or none.
std::optional<std::string_view> unsupported_type(std::string_view upper);

// A conversion function's name read as its types: A_TO_B (both known), TO_B (`from` null) and
// TRUNC_B (`from` null, `truncating`). `unsupported` names a type of the name that values
// cannot hold; then the rows may be null.
struct ConversionName {
    const ElementaryName* from = nullptr;
    const ElementaryName* to = nullptr;
    bool truncating = false;
    std::optional<std::string_view> unsupported;
};
std::optional<ConversionName> read_conversion_name(std::string_view upper);

// Whether a value of type `from` may be assigned to a place of type `to` (rows of the table):
// a text only to a text and only a text to it; any other pair converts as a store does.
bool assignable(const ElementaryName& from, const ElementaryName& to);

}  // namespace zq_stc::codegen
