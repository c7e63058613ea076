#include <fmt/format.h>

#include <cmath>
#include <zq_plc_types/json_form.hpp>

#include "json_text.hpp"
#include "real_text.hpp"

namespace zq_plc_types {

namespace {

template <typename Items, typename AppendItem>
void append_array(std::string& out, const Items& items, AppendItem append_item) {
    out += '[';
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ',';
        first = false;
        append_item(item);
    }
    out += ']';
}

template <typename Number>
void append_number(std::string& out, Number n) {
    fmt::format_to(std::back_inserter(out), "{}", n);
}

// Shortest text that reads back to the same float, plain between 1e-6 and below 1e13.
void append_real(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    out += shortest_real_text(value, -6, 13);
}

void append_key(std::string& out, std::string_view key) {
    append_json_string(out, key);
    out += ':';
}

}  // namespace

void append_json(std::string& out, const PlcValue& value) {
    out += '{';
    append_key(out, variant_name(value.kind()));
    switch (value.kind()) {
        case ValueKind::Bool:
            out += value.as_bool() ? "true" : "false";
            break;
        case ValueKind::Byte:
            append_number(out, value.as_byte());
            break;
        case ValueKind::Int:
            append_number(out, value.as_int());
            break;
        case ValueKind::Dint:
            append_number(out, value.as_dint());
            break;
        case ValueKind::Real:
            append_real(out, value.as_real());
            break;
        case ValueKind::Time:
            append_number(out, value.as_time());
            break;
        case ValueKind::Word:
            append_number(out, value.as_word());
            break;
        case ValueKind::Dword:
            append_number(out, value.as_dword());
            break;
        case ValueKind::String:
        case ValueKind::Enum:
            append_json_string(out, value.text());
            break;
        case ValueKind::Array:
            append_array(out, value.as_array(),
                         [&](const PlcValue& item) { append_json(out, item); });
            break;
        case ValueKind::Struct:
            append_array(out, value.as_struct(), [&](const StructField& field) {
                out += '[';
                append_json_string(out, field.name);
                out += ',';
                append_json(out, field.value);
                out += ']';
            });
            break;
    }
    out += '}';
}

void append_json(std::string& out, Opcode opcode) {
    append_json_string(out, opcode_name(opcode));
}

void append_json(std::string& out, const Instruction& instruction) {
    out += '{';
    append_key(out, "opcode");
    append_json(out, instruction.opcode);
    out += ',';
    append_key(out, "operand");
    if (instruction.operand) {
        append_number(out, *instruction.operand);
    } else {
        out += "null";
    }
    out += '}';
}

void append_json(std::string& out, const CompiledModule& module) {
    out += '{';
    append_key(out, "name");
    append_json_string(out, module.name);
    out += ',';
    append_key(out, "instructions");
    append_array(out, module.instructions, [&](const Instruction& i) { append_json(out, i); });
    out += ',';
    append_key(out, "variable_slots");
    append_array(out, module.variable_slots, [&](const VariableSlot& slot) {
        out += '[';
        append_json_string(out, slot.name);
        out += ',';
        append_json(out, slot.initial_value);
        out += ']';
    });
    out += ',';
    append_key(out, "pou_table");
    append_array(out, module.pou_table, [&](const PouEntry& entry) {
        out += '[';
        append_json_string(out, entry.name);
        out += ',';
        append_number(out, entry.entry_index);
        out += ']';
    });
    out += ',';
    append_key(out, "name_constants");
    append_array(out, module.name_constants,
                 [&](const std::string& text) { append_json_string(out, text); });
    out += ',';
    append_key(out, "line_map");
    append_array(out, module.line_map, [&](const LineEntry& entry) {
        out += '[';
        append_number(out, entry.instruction_index);
        out += ',';
        append_number(out, entry.line);
        out += ']';
    });
    out += '}';
}

std::string value_json(const PlcValue& value) {
    std::string out;
    append_json(out, value);
    return out;
}

std::string module_json(const CompiledModule& module) {
    std::string out;
    append_json(out, module);
    return out;
}

}  // namespace zq_plc_types
