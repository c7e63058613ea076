#pragma once
// Records of the compile commands, as the page receives them.

#include <json_io/value.hpp>

#include <cstddef>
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

// A check-only compile's reply: the module is neither kept nor sent, so only whether the text
// compiles and its diagnostics go back (a module's JSON form is many times the source's size).
struct CheckResult {
    bool success = false;
    std::vector<Diagnostic> diagnostics;
};

// Compiles beyond this many at once wait for their turn: each one's peak memory is tens of times
// its source's size, so many pages compiling large sources at once must not add up.
inline constexpr std::ptrdiff_t max_parallel_compiles = 2;

json_io::Value to_json(const Diagnostic& diagnostic);
json_io::Value to_json(const std::vector<Diagnostic>& diagnostics);
// Takes the result by value so that a large module moves into the reply instead of being copied.
json_io::Value to_json(CompileResult result);
json_io::Value to_json(CheckResult result);

}  // namespace tandrel_plc_lib::commands::compile
