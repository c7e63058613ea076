// Feeds arbitrary bytes to both entry points: no input may crash, hang or break the module's
// invariants, and a module runs alike on the register code, the stack code and the plain
// instructions; a zero byte separates the files of a project.

#include "code_comparison.hpp"

#include <zq_stc/compile.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void check_output(const zq_stc::CompileOutput& out) {
    bool has_error = false;
    for (const auto& d : out.diagnostics) {
        check(d.line >= 1 && d.end_line >= d.line);
        has_error |= d.severity == "error";
    }
    check(out.success == (out.module.has_value() && !has_error));
    if (!out.module) return;
    const auto& m = *out.module;
    check(!m.instructions.empty() && m.line_map.size() == m.instructions.size());
    check(m.instructions.back().opcode == zq_plc_types::Opcode::Halt);
    for (std::size_t i = 0; i < m.instructions.size(); ++i) {
        const auto& instruction = m.instructions[i];
        check(m.line_map[i].instruction_index == i);
        if (instruction.opcode == zq_plc_types::Opcode::LoadVar ||
            instruction.opcode == zq_plc_types::Opcode::StoreVar) {
            check(instruction.operand && *instruction.operand >= 0 &&
                  static_cast<std::size_t>(*instruction.operand) < m.variable_slots.size());
        }
        // An element instruction's operand names the array's bounds.
        if (instruction.opcode == zq_plc_types::Opcode::LoadArrayIndex ||
            instruction.opcode == zq_plc_types::Opcode::StoreArrayIndex) {
            check(!instruction.operand ||
                  (*instruction.operand >= 0 &&
                   static_cast<std::size_t>(*instruction.operand) < m.name_constants.size()));
        }
    }
    for (const auto& entry : m.pou_table) check(entry.entry_index < m.instructions.size());
    check(zq_plc_runtime::testing::codes_agree(m));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    check_output(zq_stc::compile(text));

    std::vector<zq_stc::NamedSource> files;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        files.push_back({"f" + std::to_string(files.size()) + ".st",
                         std::string(text.substr(start, end - start))});
        start = end + 1;
    }
    check_output(zq_stc::compile_project(files));
    return 0;
}
