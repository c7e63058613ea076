#include "findings.hpp"

#include <st_syntax/span.hpp>

namespace zq_stc {

bool is_shown(const st_syntax::Diagnostic& finding) {
    return finding.message.find("unused variable") == std::string::npos &&
           finding.message.find("type mismatch") == std::string::npos;
}

void add_findings(std::vector<st_syntax::Diagnostic> findings, std::string_view text,
                  const std::string& source, std::vector<Diagnostic>& out) {
    st_syntax::LineIndex lines(text);
    for (st_syntax::Diagnostic& finding : findings) {
        if (!is_shown(finding)) continue;
        out.push_back({.severity = std::string(st_syntax::severity_name(finding.severity)),
                       .message = std::move(finding.message),
                       .line = lines.line(finding.span.start),
                       .col = lines.char_column(finding.span.start),
                       .end_line = lines.line(finding.span.end),
                       .end_col = lines.char_column(finding.span.end),
                       .source = source});
    }
}

}  // namespace zq_stc
