/*
 * Builds the JSON records of a compile, nesting each diagnostic in a list and that list in the
 * result. The key names are the ones the page reads, so renaming one changes the interface.
 */
#include "tandrel_plc_lib/commands/compile.hpp"

namespace tandrel_plc_lib::commands::compile {

json_io::Value to_json(const Diagnostic& d) {
    json_io::Value out = json_io::Value::object();
    out.insert("severity", d.severity);
    out.insert("message", d.message);
    out.insert("line", d.line);
    out.insert("col", d.col);
    out.insert("end_line", d.end_line);
    out.insert("end_col", d.end_col);
    out.insert("source", d.source);
    return out;
}

// Starting from an array makes an empty list come out as [] and not as null.
json_io::Value to_json(const std::vector<Diagnostic>& diagnostics) {
    json_io::Value out = json_io::Value::array();
    for (const Diagnostic& d : diagnostics) out.push_back(to_json(d));
    return out;
}

json_io::Value to_json(CompileResult r) {
    json_io::Value out = json_io::Value::object();
    out.insert("success", r.success);
    out.insert("diagnostics", to_json(r.diagnostics));
    out.insert("pou_count", r.pou_count);
    out.insert("variable_count", r.variable_count);
    out.insert("module", std::move(r.module));
    return out;
}

}  // namespace tandrel_plc_lib::commands::compile
