#pragma once
// Findings of the analysis: severity, display text and span.
//
//   for (const auto& d : st_syntax::analyze(unit)) {
//       severity_name(d.severity);   // "error", "warning", "hint"
//       d.message;                   // "undeclared variable 'x'"
//       lines.line(d.span.start);    // see LineIndex in span.hpp
//   }

#include <st_syntax/span.hpp>

#include <string>
#include <string_view>

namespace st_syntax {

enum class Severity : std::uint8_t { Error, Warning, Hint };

// "error", "warning" or "hint".
std::string_view severity_name(Severity severity);

struct Diagnostic {
    Severity severity = Severity::Error;
    std::string message;
    Span span;

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

}  // namespace st_syntax
