#pragma once
// JSON form of the module and its parts, compact, keys in a fixed order:
//
//   std::string out;
//   append_json(out, module);   // {"name":"P","instructions":[{"opcode":"Add","operand":null}],
//                               //  "variable_slots":[["x",{"Int":5}]],"pou_table":[["P",0]],
//                               //  "name_constants":[],"line_map":[[0,1]]}
//   value_json(PlcValue::real(0.1f)) == R"({"Real":0.1})"   // NaN and infinities: null
//
//   json_io::Writer w(reply);   // inside a larger document:
//   w.begin_object(); w.key("module"); write_json(w, module); w.end_object();
//
// A PlcValue is externally tagged ({"Variant": payload}); a Struct's payload is an array of
// [name, value] pairs. Writing into memory cannot fail.

#include <json_io/write.hpp>
#include <zq_plc_types/module.hpp>
#include <zq_plc_types/opcode.hpp>
#include <zq_plc_types/value.hpp>

#include <string>

namespace zq_plc_types {

void write_json(json_io::Writer& out, const PlcValue& value);
// The same form for showing a value (the watch): an array or structure nested deeper than
// format_depth_limit is written as the text "..." in place of its items, and so are the items
// after the first format_value_limit values of the whole (value_format.hpp).
void write_bounded_json(json_io::Writer& out, const PlcValue& value);
void write_json(json_io::Writer& out, Opcode opcode);
void write_json(json_io::Writer& out, const Instruction& instruction);
void write_json(json_io::Writer& out, const CompiledModule& module);

// Compact text appended to `out`.
void append_json(std::string& out, const PlcValue& value);
void append_json(std::string& out, Opcode opcode);
void append_json(std::string& out, const Instruction& instruction);
void append_json(std::string& out, const CompiledModule& module);

std::string value_json(const PlcValue& value);
std::string module_json(const CompiledModule& module);

}  // namespace zq_plc_types
