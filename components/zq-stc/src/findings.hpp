#pragma once
// Findings of the analysis as build diagnostics.

#include <st_syntax/diagnostic.hpp>
#include <zq_stc/diagnostic.hpp>

#include <optional>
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

// The diagnostics a build leaves out beyond max_diagnostics: how many, whether one is an error,
// the first of them and where in the list it would have stood.
struct LeftOut {
    std::size_t count = 0;
    bool error = false;
    std::optional<Diagnostic> first;
    std::size_t first_at = 0;

    void add(std::size_t more, bool with_error, const Diagnostic& first_of_them, std::size_t at);
};

// Findings of the analysis as it goes: drops those a build does not show and keeps no more than
// max_diagnostics, so that a text full of mistakes does not hold a finding for each of them.
class FindingsBound {
  public:
    // Thins `findings` after a statement's analysis added to them.
    void thin(std::vector<st_syntax::Diagnostic>& findings);
    // The findings left out, positioned in `text`, under `source`; they would have followed the
    // diagnostics now in `out`.
    void take_left_out(std::string_view text, const std::string& source,
                       const std::vector<Diagnostic>& out, LeftOut& into) const;

  private:
    std::size_t count_ = 0;
    bool error_ = false;
    std::optional<st_syntax::Diagnostic> first_;
};

// Keeps the first max_diagnostics of `diagnostics` and ends them with one "and {M} more" where
// any were left out, here or before (`left_out`).
void bound_diagnostics(std::vector<Diagnostic>& diagnostics, LeftOut left_out);

}  // namespace zq_stc
