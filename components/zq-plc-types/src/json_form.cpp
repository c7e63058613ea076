/*
 * Writes values, opcodes, instructions and whole modules as JSON through a json_io::Writer. Every
 * PlcValue ends up in one recursive write_value, whose budget pointer selects the form: null
 * writes everything, while write_bounded_json passes a FormatBudget that lets long or deep
 * aggregates be cut with a marker. The append_json overloads put a Writer on a string the caller
 * owns, and value_json and module_json start from an empty one. Modules use the unbounded form, so
 * their initial values are written in full.
 */
#include <json_io/number_text.hpp>
#include <zq_plc_types/json_form.hpp>
#include <zq_plc_types/value_format.hpp>

#include <cmath>

namespace zq_plc_types {

namespace {

template <typename Items, typename WriteItem>
void write_array(json_io::Writer& out, const Items& items, WriteItem write_item) {
    out.begin_array();
    for (const auto& item : items) write_item(item);
    out.end_array();
}

// A [name, value] pair of slots, structure fields and the unit table.
template <typename Second>
void write_pair(json_io::Writer& out, const std::string& name, const Second& second) {
    out.begin_array();
    out.string(name);
    // The type picks the branch at compile time: an initial value of a slot becomes a tagged
    // object, as in ["x",{"Int":5}], while an entry index stays a plain number, as in ["main",0].
    if constexpr (std::is_same_v<Second, PlcValue>) {
        write_json(out, second);
    } else {
        out.number(second);
    }
    out.end_array();
}

// The shortest text that reads back to the same 32-bit float; a value that is not finite as
// its text ("inf", "-inf", "NaN"), which no reader takes for another value.
void write_real(json_io::Writer& out, float value) {
    if (std::isfinite(value)) {
        out.raw_number(json_io::float_text(value));
    } else {
        out.string(json_io::non_finite_text(value));
    }
}

template <typename T>
std::string compact(const T& item) {
    std::string out;
    append_json(out, item);
    return out;
}

void write_value(json_io::Writer& out, const PlcValue& value, FormatBudget* budget);

// The items of an aggregate, or the marker for all or the rest of them past the budget.
template <typename Items, typename WriteItem>
void write_items(json_io::Writer& out, const Items& items, FormatBudget* budget,
                 WriteItem write_item) {
    if (budget == nullptr) {
        write_array(out, items, write_item);
        return;
    }
    // Past the depth limit a string stands where the array would be, so a reader of bounded output
    // must accept either form here.
    if (budget->too_deep(items.empty())) {
        out.string(elided_marker);
        return;
    }
    out.begin_array();
    ++budget->depth;
    for (const auto& item : items) {
        // Checked before each item because the same budget object goes down through the recursion,
        // so nested values count too. One marker stands for all remaining items.
        if (budget->values == 0) {
            out.string(elided_marker);
            // Leaving the loop rather than the function keeps the depth count and the closing
            // bracket in step with what was opened above.
            break;
        }
        write_item(item);
    }
    --budget->depth;
    out.end_array();
}

// Each value becomes an object with a single member whose key is the kind: an Int 5 gives
// {"Int":5}, and an Array of two Ints gives {"Array":[{"Int":1},{"Int":2}]}. The key is what keeps
// kinds with the same payload form apart, such as Int and Dint or String and Enum.
void write_value(json_io::Writer& out, const PlcValue& value, FormatBudget* budget) {
    if (budget != nullptr) budget->take();
    out.begin_object();
    out.key(variant_name(value.kind()));
    switch (value.kind()) {
        case ValueKind::Bool:
            out.boolean(value.as_bool());
            break;
        case ValueKind::Byte:
            out.number(value.as_byte());
            break;
        case ValueKind::Int:
            out.number(value.as_int());
            break;
        case ValueKind::Dint:
            out.number(value.as_dint());
            break;
        case ValueKind::Real:
            write_real(out, value.as_real());
            break;
        case ValueKind::Time:
            out.number(value.as_time());
            break;
        case ValueKind::Word:
            out.number(value.as_word());
            break;
        case ValueKind::Dword:
            out.number(value.as_dword());
            break;
        case ValueKind::String:
        case ValueKind::Enum:
            out.string(value.text());
            break;
        case ValueKind::Array:
            write_items(out, value.as_array(), budget,
                        [&](const PlcValue& item) { write_value(out, item, budget); });
            break;
        case ValueKind::Struct:
            // Fields are written as [name, value] pairs in an array, not as object members, so
            // their order is kept and equal names would not collide:
            // {"Struct":[["a",{"Bool":true}]]}.
            write_items(out, value.as_struct(), budget, [&](const StructField& field) {
                out.begin_array();
                out.string(field.name);
                write_value(out, field.value, budget);
                out.end_array();
            });
            break;
    }
    out.end_object();
}

}  // namespace

void write_json(json_io::Writer& out, const PlcValue& value) {
    write_value(out, value, nullptr);
}

// The budget lives for one call, so each value written this way starts with a fresh allowance.
void write_bounded_json(json_io::Writer& out, const PlcValue& value) {
    FormatBudget budget;
    write_value(out, value, &budget);
}

void write_json(json_io::Writer& out, Opcode opcode) {
    out.string(opcode_name(opcode));
}

// Both keys are present in each instruction; a missing operand is written as null, which keeps it
// distinct from an operand of 0.
void write_json(json_io::Writer& out, const Instruction& instruction) {
    out.begin_object();
    out.key("opcode");
    write_json(out, instruction.opcode);
    out.key("operand");
    if (instruction.operand) {
        out.number(*instruction.operand);
    } else {
        out.null();
    }
    out.end_object();
}

void write_json(json_io::Writer& out, const CompiledModule& module) {
    out.begin_object();
    out.key("name");
    out.string(module.name);
    out.key("instructions");
    write_array(out, module.instructions, [&](const Instruction& i) { write_json(out, i); });
    out.key("variable_slots");
    write_array(out, module.variable_slots,
                [&](const VariableSlot& slot) { write_pair(out, slot.name, slot.initial_value); });
    out.key("pou_table");
    write_array(out, module.pou_table,
                [&](const PouEntry& entry) { write_pair(out, entry.name, entry.entry_index); });
    out.key("name_constants");
    write_array(out, module.name_constants, [&](const std::string& text) { out.string(text); });
    out.key("line_map");
    // Line entries are unnamed pairs, so position alone gives the meaning: instruction index
    // first, then line.
    write_array(out, module.line_map, [&](const LineEntry& entry) {
        out.begin_array();
        out.number(entry.instruction_index);
        out.number(entry.line);
        out.end_array();
    });
    out.end_object();
}

void append_json(std::string& out, const PlcValue& value) {
    json_io::Writer writer(out);
    write_json(writer, value);
}

void append_json(std::string& out, Opcode opcode) {
    json_io::Writer writer(out);
    write_json(writer, opcode);
}

void append_json(std::string& out, const Instruction& instruction) {
    json_io::Writer writer(out);
    write_json(writer, instruction);
}

void append_json(std::string& out, const CompiledModule& module) {
    json_io::Writer writer(out);
    write_json(writer, module);
}

std::string value_json(const PlcValue& value) {
    return compact(value);
}
std::string module_json(const CompiledModule& module) {
    return compact(module);
}

}  // namespace zq_plc_types
