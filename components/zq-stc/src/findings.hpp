#pragma once
// Findings of the analysis as build diagnostics.

#include <st_syntax/diagnostic.hpp>
#include <zq_stc/diagnostic.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace zq_stc {

// Appends each finding about `text` under `source`, positions as lines and character columns,
// except the kinds of finding a build does not show: those whose text speaks of an "unused
// variable" or a "type mismatch".
void add_findings(std::vector<st_syntax::Diagnostic> findings, std::string_view text,
                  const std::string& source, std::vector<Diagnostic>& out);

}  // namespace zq_stc
