/*
 * Ties the fields of the compile answers to their JSON keys and writes the answers out through
 * those tables. A full compile and a mere check have separate tables, the check's having no module
 * or counts. The keys are what the receiving side reads, so renaming one changes the interface
 * even though the C++ still builds.
 */
#include "tandrel_plc_lib/commands/compile.hpp"

#include <json_io/record.hpp>

#include <tuple>

namespace tandrel_plc_lib::commands::compile {
namespace {

constexpr std::tuple diagnostic_fields{json_io::required("severity", &Diagnostic::severity),
                                       json_io::required("message", &Diagnostic::message),
                                       json_io::required("line", &Diagnostic::line),
                                       json_io::required("col", &Diagnostic::col),
                                       json_io::required("end_line", &Diagnostic::end_line),
                                       json_io::required("end_col", &Diagnostic::end_col),
                                       json_io::required("source", &Diagnostic::source)};

// The key strings are independent of the member names; a new member of CompileResult reaches the
// reply only when it is listed here as well.
constexpr std::tuple result_fields{
    json_io::required("success", &CompileResult::success),
    json_io::required("diagnostics", &CompileResult::diagnostics),
    json_io::required("pou_count", &CompileResult::pou_count),
    json_io::required("variable_count", &CompileResult::variable_count),
    json_io::required("module", &CompileResult::module)};

constexpr std::tuple check_fields{json_io::required("success", &CheckResult::success),
                                  json_io::required("diagnostics", &CheckResult::diagnostics)};

}  // namespace

json_io::Value to_json(const Diagnostic& d) {
    return json_io::write_fields(d, diagnostic_fields);
}

json_io::Value to_json(const std::vector<Diagnostic>& diagnostics) {
    return json_io::to_value(diagnostics);
}

// Takes the result by value so that a caller can move it in, which matters for the module's text,
// the largest part of the answer.
json_io::Value to_json(CompileResult r) {
    return json_io::write_fields(std::move(r), result_fields);
}

json_io::Value to_json(CheckResult r) {
    return json_io::write_fields(std::move(r), check_fields);
}

}  // namespace tandrel_plc_lib::commands::compile
