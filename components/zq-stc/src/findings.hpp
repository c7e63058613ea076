#pragma once
// Findings of the analysis as build diagnostics.

#include <st_syntax/diagnostic.hpp>
#include <zq_stc/diagnostic.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace zq_stc {

// Whether a build shows the finding: not those whose text speaks of an "unused variable" or a
// "type mismatch".
bool is_shown(const st_syntax::Diagnostic& finding);

// Appends each finding about `text` that a build shows under `source`, positions as lines and
// character columns.
void add_findings(std::vector<st_syntax::Diagnostic> findings, std::string_view text,
                  const std::string& source, std::vector<Diagnostic>& out);

}  // namespace zq_stc
