#pragma once
// Shared helpers of the compiler tests: compact instruction literals, readable failures, and
// compiling a text straight through the code generator (without the analysis in front).

#include <gtest/gtest.h>
#include <st_syntax/parser.hpp>
#include <st_syntax/type_blocks.hpp>
#include <zq_plc_types/module.hpp>
#include <zq_plc_types/value_format.hpp>
#include <zq_stc/codegen.hpp>
#include <zq_stc/compile.hpp>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace zq_plc_types {

inline void PrintTo(const PlcValue& value, std::ostream* os) {
    *os << debug_string(value);
}

inline void PrintTo(const VariableSlot& slot, std::ostream* os) {
    *os << slot.name << '=' << debug_string(slot.initial_value);
}

inline void PrintTo(const PouEntry& entry, std::ostream* os) {
    *os << entry.name << '@' << entry.entry_index;
}

inline void PrintTo(const LineEntry& entry, std::ostream* os) {
    *os << entry.instruction_index << ':' << entry.line;
}

inline void PrintTo(const Instruction& instruction, std::ostream* os) {
    *os << opcode_name(instruction.opcode);
    if (instruction.operand) *os << ' ' << *instruction.operand;
}

}  // namespace zq_plc_types

namespace zq_stc {

inline void PrintTo(const Diagnostic& d, std::ostream* os) {
    *os << d.severity << " [" << d.source << "] " << d.line << ':' << d.col << '-' << d.end_line
        << ':' << d.end_col << ' ' << d.message;
}

}  // namespace zq_stc

namespace zq_stc::testing {

// A case's text as a test name: ctest takes the printed parameter into the name, where list
// separators, brackets, quotes and the like would break the registration.
inline std::string case_name(std::string_view text) {
    std::string name;
    for (char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     std::string_view(" .:=+-*<>(),").find(c) != std::string_view::npos;
        name.push_back(plain ? c : '_');
    }
    return name;
}

using zq_plc_types::Instruction;
using zq_plc_types::Opcode;

inline Instruction op(Opcode opcode) {
    return {opcode, std::nullopt};
}
inline Instruction op(Opcode opcode, std::int32_t operand) {
    return {opcode, operand};
}

// The code generator's result for a text holding one unit and any TYPE blocks.
inline std::expected<zq_plc_types::CompiledModule, std::vector<Diagnostic>> generate(
    const std::string& text) {
    auto unit = st_syntax::parse_unit(text);
    EXPECT_TRUE(unit) << unit.error().display();
    if (!unit) return std::unexpected(std::vector<Diagnostic>{});
    auto types = st_syntax::parse_type_blocks(text);
    EXPECT_TRUE(types) << types.error().display();
    codegen::CodeGen generator;
    if (types) generator.register_types(*types);
    return generator.compile_pou(*unit, text);
}

// The module of a text that must compile.
inline zq_plc_types::CompiledModule generate_ok(const std::string& text) {
    auto module = generate(text);
    if (!module) {
        ADD_FAILURE() << "code generation failed: "
                      << (module.error().empty() ? std::string("parse error")
                                                 : module.error().front().message);
        return {};
    }
    return *module;
}

// The error messages of a text that must fail.
inline std::vector<std::string> generate_errors(const std::string& text) {
    auto module = generate(text);
    EXPECT_FALSE(module) << "expected code generation to fail";
    std::vector<std::string> messages;
    if (!module) {
        for (const Diagnostic& d : module.error()) messages.push_back(d.message);
    }
    return messages;
}

// A file of fixtures/, or with "samples/<id>.st" a built-in sample, which the build writes from
// the backend's sample table.
inline std::string read_fixture(const std::string& relative) {
    const std::string folder =
        relative.starts_with("samples/")
            ? std::string(TANDREL_BINARY_DIR) + "/"
            : std::string(TANDREL_SOURCE_DIR) + "/components/zq-stc/tests/fixtures/";
    std::ifstream in(folder + relative, std::ios::binary);
    EXPECT_TRUE(in) << "missing fixture " << relative;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zq_stc::testing
