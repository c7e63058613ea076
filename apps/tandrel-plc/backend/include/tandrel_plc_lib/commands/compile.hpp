#pragma once
// Records of the compile commands, as the page receives them.

#include <json_io/value.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tandrel_plc_lib::commands::compile {

struct Diagnostic {
    std::string severity;  // "error", "warning", "hint"
    std::string message;
    std::uint64_t line = 0;
    std::uint64_t col = 0;
    std::uint64_t end_line = 0;
    std::uint64_t end_col = 0;
    std::string source;  // the compiler stage that reported it
};

struct CompileResult {
    bool success = false;
    std::vector<Diagnostic> diagnostics;
    std::uint64_t pou_count = 0;
    std::uint64_t variable_count = 0;
    json_io::Value module;  // the module's JSON form, or null
};

json_io::Value to_json(const Diagnostic& diagnostic);
json_io::Value to_json(const std::vector<Diagnostic>& diagnostics);
json_io::Value to_json(const CompileResult& result);

}  // namespace tandrel_plc_lib::commands::compile
