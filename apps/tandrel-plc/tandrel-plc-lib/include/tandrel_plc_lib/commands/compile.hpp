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
    json_io::Value module;  // the module's JSON form (as one verbatim text), or null
};

// Sources (the file and the extra sources together) above this size are refused before they are
// compiled: the module's JSON form in the reply is up to sixteen times the source's size (plain
// assignments), which keeps the largest reply within max_reply_bytes, and the command's peak
// memory (module, its JSON and the reply at once) about forty times; up to fifty-six when one
// compound statement holds the whole body, as the compiler then holds that statement's tree.
inline constexpr std::size_t max_compile_source_bytes = 3u << 20;

json_io::Value to_json(const Diagnostic& diagnostic);
json_io::Value to_json(const std::vector<Diagnostic>& diagnostics);
// Takes the result by value so that a large module moves into the reply instead of being copied.
json_io::Value to_json(CompileResult result);

}  // namespace tandrel_plc_lib::commands::compile
