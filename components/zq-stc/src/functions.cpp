/*
 * Maps the upper-cased name of a standard function to the one instruction that carries it out;
 * compile_call asks here after the callees and before it reads a name as a conversion, so the
 * conversions listed here take precedence over the general ones.
 */
#include "functions.hpp"

#include <unordered_map>

namespace zq_stc::codegen {

using zq_plc_types::Opcode;

// The match is exact, so the caller must upper-case the name first. The view is needed only during
// the call.
std::optional<Opcode> function_opcode(std::string_view upper_name) {
    // Built once, on the first call; the keys are views of string literals, which live as long as
    // the program. Conversions are listed in two spellings, such as INT2REAL and INT_TO_REAL, and
    // both rows must name the same instruction. A function of any number of arguments whose
    // instruction takes two must also be added to is_pairwise in the expressions.
    static const std::unordered_map<std::string_view, Opcode> functions{
        {"SQRT", Opcode::Sqrt},
        {"LN", Opcode::Ln},
        {"LOG", Opcode::Log},
        {"EXP", Opcode::Exp},
        {"SIN", Opcode::Sin},
        {"COS", Opcode::Cos},
        {"TAN", Opcode::Tan},
        {"ASIN", Opcode::Asin},
        {"ACOS", Opcode::Acos},
        {"ATAN", Opcode::Atan},
        {"ABS", Opcode::Abs},
        {"TRUNC", Opcode::Trunc},
        {"FLOOR", Opcode::Floor},
        {"CEIL", Opcode::Ceil},
        {"EXPT", Opcode::Expt},
        {"LEN", Opcode::StrLen},
        {"LEFT", Opcode::StrLeft},
        {"RIGHT", Opcode::StrRight},
        {"MID", Opcode::StrMid},
        {"CONCAT", Opcode::Concat},
        {"INSERT", Opcode::StrInsert},
        {"DELETE", Opcode::StrDelete},
        {"REPLACE", Opcode::StrReplace},
        {"FIND", Opcode::StrFind},
        {"SEL", Opcode::Sel},
        {"MUX", Opcode::Mux},
        {"LIMIT", Opcode::Limit},
        {"MAX", Opcode::Max},
        {"MIN", Opcode::Min},
        {"MOVE", Opcode::Move},
        {"SHL", Opcode::Shl},
        {"SHR", Opcode::Shr},
        {"ROL", Opcode::Rol},
        {"ROR", Opcode::Ror},
        {"INT2REAL", Opcode::IntToReal},
        {"INT_TO_REAL", Opcode::IntToReal},
        {"REAL2INT", Opcode::RealToInt},
        {"REAL_TO_INT", Opcode::RealToInt},
        {"INT2BOOL", Opcode::IntToBool},
        {"INT_TO_BOOL", Opcode::IntToBool},
        {"BOOL2INT", Opcode::BoolToInt},
        {"BOOL_TO_INT", Opcode::BoolToInt},
        {"INT2STRING", Opcode::IntToString},
        {"INT_TO_STRING", Opcode::IntToString},
        {"REAL2STRING", Opcode::RealToString},
        {"REAL_TO_STRING", Opcode::RealToString},
        {"STRING2INT", Opcode::StringToInt},
        {"STRING_TO_INT", Opcode::StringToInt},
        {"STRING2REAL", Opcode::StringToReal},
        {"STRING_TO_REAL", Opcode::StringToReal},
        {"WORD2INT", Opcode::WordToInt},
        {"WORD_TO_INT", Opcode::WordToInt},
        {"DWORD2INT", Opcode::DwordToInt},
        {"DWORD_TO_INT", Opcode::DwordToInt},
        {"INT2WORD", Opcode::IntToWord},
        {"INT_TO_WORD", Opcode::IntToWord},
        {"INT2DWORD", Opcode::IntToDword},
        {"INT_TO_DWORD", Opcode::IntToDword},
        {"DWORD2REAL", Opcode::DwordToReal},
        {"DWORD_TO_REAL", Opcode::DwordToReal},
        {"REAL2DWORD", Opcode::RealToDword},
        {"REAL_TO_DWORD", Opcode::RealToDword},
    };
    auto it = functions.find(upper_name);
    // No row is not yet an error: compile_call then tries the name as a conversion and reports it
    // only if that fails too.
    if (it == functions.end()) return std::nullopt;
    return it->second;
}

}  // namespace zq_stc::codegen
