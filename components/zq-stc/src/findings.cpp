/*
 * Turns findings of the analysis into build diagnostics and keeps their number within
 * max_diagnostics. FindingsBound cuts the raw findings while the analysis still runs and remembers
 * what it dropped; take_left_out hands that on to a LeftOut, with the current length of the output
 * as its place in the list. bound_diagnostics comes last, cuts the joined list and closes it with
 * one entry for everything dropped at either stage.
 */
#include "findings.hpp"

#include <fmt/format.h>
#include <st_syntax/span.hpp>
#include <zq_stc/compile.hpp>

#include <algorithm>

namespace zq_stc {

bool is_shown(const st_syntax::Diagnostic& finding) {
    // The test is a case-sensitive search in the message, so rewording a message in the analysis
    // changes what a build shows.
    return finding.message.find("unused variable") == std::string::npos &&
           finding.message.find("type mismatch") == std::string::npos;
}

namespace {

Diagnostic build_form(st_syntax::Diagnostic finding, const st_syntax::LineIndex& lines,
                      const std::string& source) {
    return {.severity = std::string(st_syntax::severity_name(finding.severity)),
            .message = std::move(finding.message),
            .line = lines.line(finding.span.start),
            .col = lines.char_column(finding.span.start),
            .end_line = lines.line(finding.span.end),
            .end_col = lines.char_column(finding.span.end),
            .source = source};
}

}  // namespace

void add_findings(std::vector<st_syntax::Diagnostic> findings, std::string_view text,
                  const std::string& source, std::vector<Diagnostic>& out) {
    st_syntax::LineIndex lines(text);
    for (st_syntax::Diagnostic& finding : findings) {
        if (!is_shown(finding)) continue;
        out.push_back(build_form(std::move(finding), lines, source));
    }
}

void LeftOut::add(std::size_t more, bool with_error, const Diagnostic& first_of_them,
                  std::size_t at) {
    if (more == 0) return;
    // The first call that brings anything fixes the place, so calls must come in the order of the
    // list.
    if (!first) {
        first = first_of_them;
        first_at = at;
    }
    count += more;
    error = error || with_error;
}

void FindingsBound::thin(std::vector<st_syntax::Diagnostic>& findings) {
    // Hidden findings go first, so they neither take up room nor count as left out.
    std::erase_if(findings, [](const st_syntax::Diagnostic& d) { return !is_shown(d); });
    if (findings.size() <= max_diagnostics) return;
    const auto beyond = findings.begin() + static_cast<std::ptrdiff_t>(max_diagnostics);
    if (!first_) first_ = *beyond;
    // The list is back at the bound after each call, so only new findings are counted: three more
    // on a full list add 3.
    count_ += static_cast<std::size_t>(findings.end() - beyond);
    error_ = error_ || std::any_of(beyond, findings.end(), [](const st_syntax::Diagnostic& d) {
                 return d.severity == st_syntax::Severity::Error;
             });
    findings.erase(beyond, findings.end());
}

void FindingsBound::take_left_out(std::string_view text, const std::string& source,
                                  const std::vector<Diagnostic>& out, LeftOut& into) const {
    // A count above zero implies that first_ is set, which the dereference below needs.
    if (count_ == 0) return;
    into.add(count_, error_, build_form(*first_, st_syntax::LineIndex(text), source), out.size());
}

void bound_diagnostics(std::vector<Diagnostic>& diagnostics, LeftOut left_out) {
    if (diagnostics.size() > max_diagnostics) {
        const auto beyond = diagnostics.begin() + static_cast<std::ptrdiff_t>(max_diagnostics);
        const bool error = std::any_of(beyond, diagnostics.end(),
                                       [](const Diagnostic& d) { return d.severity == "error"; });
        // The first left out is the list's first beyond the bound, unless a part left out some
        // of its own before that.
        if (!left_out.first || left_out.first_at > max_diagnostics) {
            left_out.first = *beyond;
            left_out.first_at = max_diagnostics;
        }
        left_out.count += static_cast<std::size_t>(diagnostics.end() - beyond);
        left_out.error = left_out.error || error;
        diagnostics.erase(beyond, diagnostics.end());
    }
    if (left_out.count == 0) return;
    // The closing entry borrows position and source from the first one left out and comes on top
    // of the bound, so a cut list holds max_diagnostics + 1 entries.
    Diagnostic more = std::move(*left_out.first);
    more.severity = left_out.error ? "error" : "warning";
    more.message = fmt::format("and {} more", left_out.count);
    diagnostics.push_back(std::move(more));
}

}  // namespace zq_stc
