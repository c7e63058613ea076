/*
 * Holds the table of elementary type names and reads conversion names such as INT_TO_REAL against
 * it. read_conversion_name splits a name at its prefix or separator, read_side looks up each part
 * among the known and the unsupported types, and from_sides joins the two results. Lookups compare
 * exactly, so names must arrive upper-cased. The rows also tell the conversion code which kind a
 * value is stored as and which kind it must pass through.
 */
#include "elementary_names.hpp"

#include <array>

namespace zq_stc::codegen {

namespace {

using enum TypeClass;

// The second column is the kind a variable is stored as, the fourth the kind that gives a
// conversion its width. They differ for UINT: 40000 is stored as INT -25536 and read through a
// WORD as 40000 again. The first flag marks SINT, whose byte is sign-extended afterwards (200
// becomes -56); the second marks types that exchange raw bits with a REAL.
constexpr std::array<ElementaryName, 18> elementary_names{{
    {"BOOL", Elementary::Bool, Bool, Elementary::Bool},
    {"BYTE", Elementary::Byte, BitString, Elementary::Byte},
    {"WORD", Elementary::Word, BitString, Elementary::Word},
    {"DWORD", Elementary::Dword, BitString, Elementary::Dword, false, true},
    {"LWORD", Elementary::Dword, BitString, Elementary::Dword, false, true},
    {"SINT", Elementary::Int, Signed, Elementary::Byte, true},
    {"INT", Elementary::Int, Signed, Elementary::Int},
    {"DINT", Elementary::Dint, Signed, Elementary::Dint},
    {"LINT", Elementary::Dint, Signed, Elementary::Dint},
    {"USINT", Elementary::Int, Unsigned, Elementary::Byte},
    {"UINT", Elementary::Int, Unsigned, Elementary::Word},
    {"UDINT", Elementary::Dint, Unsigned, Elementary::Dword},
    {"ULINT", Elementary::Dint, Unsigned, Elementary::Dword},
    {"REAL", Elementary::Real, Real, Elementary::Real, false, true},
    {"LREAL", Elementary::Real, Real, Elementary::Real, false, true},
    {"TIME", Elementary::Time, Time, Elementary::Time},
    {"STRING", Elementary::String, String, Elementary::String},
    {"WSTRING", Elementary::String, String, Elementary::String},
}};

constexpr std::array<std::string_view, 12> unsupported_names{
    "DATE",  "TIME_OF_DAY", "TOD", "DATE_AND_TIME", "DT",    "LTIME",
    "LDATE", "LTOD",        "LDT", "CHAR",          "WCHAR", "LTIME_OF_DAY"};

// One side of a conversion name: a known row, or a type values cannot hold.
struct Side {
    const ElementaryName* row = nullptr;
    std::optional<std::string_view> unsupported;
    bool known() const { return row != nullptr || unsupported.has_value(); }
};

// At most one of the two fields is set, since no name stands in both tables.
Side read_side(std::string_view upper) {
    return {find_elementary_name(upper), unsupported_type(upper)};
}

std::optional<ConversionName> from_sides(Side from, Side to, bool truncating) {
    if (!to.known()) return std::nullopt;
    ConversionName name{from.row, to.row, truncating, to.unsupported};
    // The source wins when both sides are unsupported, so DATE_TO_TOD is reported for DATE.
    if (from.unsupported) name.unsupported = from.unsupported;
    return name;
}

}  // namespace

const ElementaryName* find_elementary_name(std::string_view upper) {
    for (const ElementaryName& row : elementary_names) {
        if (row.name == upper) return &row;
    }
    return nullptr;
}

std::optional<std::string_view> unsupported_type(std::string_view upper) {
    for (std::string_view name : unsupported_names) {
        // Returns the table's own text and not the argument, so the view outlives the caller's
        // string.
        if (name == upper) return name;
    }
    return std::nullopt;
}

std::optional<ConversionName> read_conversion_name(std::string_view upper) {
    constexpr std::string_view to_prefix = "TO_";
    constexpr std::string_view trunc_prefix = "TRUNC_";
    if (upper.starts_with(to_prefix)) {
        return from_sides({}, read_side(upper.substr(to_prefix.size())), false);
    }
    if (upper.starts_with(trunc_prefix)) {
        // An unsupported target has no row, so TRUNC_DATE passes the class test below and keeps
        // its name for the error message.
        auto name = from_sides({}, read_side(upper.substr(trunc_prefix.size())), true);
        // TRUNC takes a REAL and gives an integer.
        if (name && name->to && name->to->type_class != TypeClass::Signed &&
            name->to->type_class != TypeClass::Unsigned) {
            return std::nullopt;
        }
        return name;
    }
    // A_TO_B: the separator after a known source type (TIME_OF_DAY_TO_... holds two).
    for (std::size_t at = upper.find("_TO_"); at != std::string_view::npos;
         at = upper.find("_TO_", at + 1)) {
        Side from = read_side(upper.substr(0, at));
        // Text before the separator that is no type means the split was wrong, so the next
        // separator is tried. Once the source is known, the target decides: INT_TO_FOO is no
        // conversion.
        if (!from.known()) continue;
        return from_sides(from, read_side(upper.substr(at + 4)), false);
    }
    return std::nullopt;
}

// Text goes only with text; the other classes mix freely, so BOOL to REAL passes and STRING to INT
// does not.
bool assignable(const ElementaryName& from, const ElementaryName& to) {
    return (from.type_class == TypeClass::String) == (to.type_class == TypeClass::String);
}

}  // namespace zq_stc::codegen
