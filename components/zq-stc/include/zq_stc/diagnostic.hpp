#pragma once
// One message of a build, as the editor and the diagnostics list show it.
//
//   for (const zq_stc::Diagnostic& d : output.diagnostics)
//       show(d.severity, d.message, d.line, d.col, d.source);   // "error", ..., 3, 4, "codegen"
//
// Lines count from 1. Columns count characters from 0, except that a text that does not parse
// is always reported at line 1, columns 1 to 5 (the message itself says where the parser
// stopped).

#include <cstddef>
#include <string>

namespace zq_stc {

struct Diagnostic {
    std::string severity;  // "error", "warning" or "hint"
    std::string message;
    std::size_t line = 1;
    std::size_t col = 0;
    std::size_t end_line = 1;
    std::size_t end_col = 0;
    std::string source;  // "parser", "analysis" or "codegen"; in a project "{file}:analysis",
                         // "{file}:codegen"

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

}  // namespace zq_stc
