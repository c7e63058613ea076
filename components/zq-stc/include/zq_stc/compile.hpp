#pragma once
// The two entry points of the Structured Text compiler. Neither fails as a call: every problem
// is a diagnostic, and a module is produced exactly when no diagnostic is an error.
//
//   zq_stc::CompileOutput out = zq_stc::compile(text);          // one unit (+ TYPE blocks)
//   if (out.success) run(*out.module);
//
//   std::vector<zq_stc::NamedSource> files{{"main.st", main}, {"lib.st", lib}};
//   auto linked = zq_stc::compile_project(files);                // first file = main program
//
// Both are pure functions of their input and safe to call from any thread.

#include <zq_plc_types/module.hpp>
#include <zq_stc/diagnostic.hpp>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zq_stc {

// A build reports at most this many diagnostics, then one "and {M} more" at the first of those
// it left out (an error when one of them is), so that a text full of mistakes costs little.
inline constexpr std::size_t max_diagnostics = 1000;

struct CompileOutput {
    std::vector<Diagnostic> diagnostics;  // in the order they arose, bounded as above
    std::optional<zq_plc_types::CompiledModule> module;
    std::size_t pou_count = 0;
    // compile: variables declared by the unit (a function-block instance counts once);
    // compile_project: variable slots of the linked units.
    std::size_t variable_count = 0;
    bool success = false;
};

struct NamedSource {
    std::string file_name;
    std::string text;
};

CompileOutput compile(std::string_view source);

// One unit per file, linked in list order. A call statement that names another unit of the
// list stores its arguments into that unit's parameters, runs it and goes on after the call.
CompileOutput compile_project(std::span<const NamedSource> files);

}  // namespace zq_stc
