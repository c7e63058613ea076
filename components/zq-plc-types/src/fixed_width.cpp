/*
 * Turns a compiled module into a flat byte image in which lengths, counts and indexes take 8 bytes
 * and value kinds and opcodes take 4. fixed_width_size walks the module and adds up the bytes;
 * serialize_fixed_width hands that sum to the ByteWriter and then writes the parts in the same
 * order. Values go through a matching pair of recursive helpers, one that measures and one that
 * writes. A layout change has to be made on both sides, or the computed size no longer equals the
 * bytes written.
 */
#include "byte_writer.hpp"

#include <zq_plc_types/fixed_width.hpp>

namespace zq_plc_types {

namespace {

constexpr std::size_t length_size = 8;
constexpr std::size_t variant_size = 4;

std::size_t text_size(const std::string& text) {
    return length_size + text.size();
}

// Counts the kind and the payload that write_value emits. An Int takes 4 + 2 = 6 bytes, the String
// "abc" 4 + 8 + 3 = 15, and an Array of two Ints 4 + 8 + 2 * 6 = 24.
std::size_t value_size(const PlcValue& value) {
    std::size_t payload = 0;
    switch (value.kind()) {
        case ValueKind::Bool:
        case ValueKind::Byte:
            payload = 1;
            break;
        case ValueKind::Int:
        case ValueKind::Word:
            payload = 2;
            break;
        case ValueKind::Dint:
        case ValueKind::Real:
        case ValueKind::Time:
        case ValueKind::Dword:
            payload = 4;
            break;
        case ValueKind::String:
        case ValueKind::Enum:
            payload = text_size(value.text());
            break;
        case ValueKind::Array:
            payload = length_size;
            for (const auto& item : value.as_array()) payload += value_size(item);
            break;
        case ValueKind::Struct:
            payload = length_size;
            for (const auto& field : value.as_struct()) {
                // A field name has a length but no kind in front: a Bool field "a" adds 8 + 1 for
                // the name and 4 + 1 for the value, 14 in all.
                payload += text_size(field.name) + value_size(field.value);
            }
            break;
    }
    return variant_size + payload;
}

void write_text(ByteWriter& out, const std::string& text) {
    out.u64(text.size());
    out.bytes(text);
}

void write_value(ByteWriter& out, const PlcValue& value) {
    // The number behind ValueKind is part of the image, so reordering the enumerators changes the
    // bytes written for the kinds that move.
    out.u32(static_cast<std::uint32_t>(value.kind()));
    switch (value.kind()) {
        case ValueKind::Bool:
            out.u8(value.as_bool() ? 1 : 0);
            break;
        case ValueKind::Byte:
            out.u8(value.as_byte());
            break;
        case ValueKind::Int:
            // Signed numbers keep their two's complement bits: -3 goes out as 65533.
            out.u16(static_cast<std::uint16_t>(value.as_int()));
            break;
        case ValueKind::Dint:
            out.u32(static_cast<std::uint32_t>(value.as_dint()));
            break;
        case ValueKind::Real:
            // The bits are copied rather than the number converted: 1.0 is written as 0x3F800000,
            // and -0.0 stays distinct from 0.0.
            out.u32(std::bit_cast<std::uint32_t>(value.as_real()));
            break;
        case ValueKind::Time:
            out.u32(static_cast<std::uint32_t>(value.as_time()));
            break;
        case ValueKind::Word:
            out.u16(value.as_word());
            break;
        case ValueKind::Dword:
            out.u32(value.as_dword());
            break;
        case ValueKind::String:
        case ValueKind::Enum:
            write_text(out, value.text());
            break;
        case ValueKind::Array:
            out.u64(value.as_array().size());
            for (const auto& item : value.as_array()) write_value(out, item);
            break;
        case ValueKind::Struct:
            out.u64(value.as_struct().size());
            for (const auto& field : value.as_struct()) {
                write_text(out, field.name);
                write_value(out, field.value);
            }
            break;
    }
}

}  // namespace

std::size_t fixed_width_size(const CompiledModule& module) {
    std::size_t size = text_size(module.name);
    size += length_size;
    for (const auto& instruction : module.instructions) {
        // Opcode, presence flag and optional operand: 5 bytes without an operand, 9 with one.
        size += variant_size + 1 + (instruction.operand ? 4 : 0);
    }
    size += length_size;
    for (const auto& slot : module.variable_slots) {
        size += text_size(slot.name) + value_size(slot.initial_value);
    }
    size += length_size;
    for (const auto& entry : module.pou_table) size += text_size(entry.name) + 8;
    size += length_size;
    for (const auto& constant : module.name_constants) size += text_size(constant);
    size += length_size + 16 * module.line_map.size();
    return size;
}

std::vector<std::uint8_t> serialize_fixed_width(const CompiledModule& module) {
    ByteWriter out(fixed_width_size(module));
    write_text(out, module.name);
    out.u64(module.instructions.size());
    for (const auto& instruction : module.instructions) {
        // This is the opcode's position in opcode_table, not its own byte value, so the order of
        // that table is part of the format.
        out.u32(static_cast<std::uint32_t>(opcode_index(instruction.opcode)));
        // The flag tells whether 4 operand bytes follow. An operand of 0 is still present and gets
        // flag 1.
        out.u8(instruction.operand ? 1 : 0);
        if (instruction.operand) out.u32(static_cast<std::uint32_t>(*instruction.operand));
    }
    out.u64(module.variable_slots.size());
    for (const auto& slot : module.variable_slots) {
        write_text(out, slot.name);
        write_value(out, slot.initial_value);
    }
    out.u64(module.pou_table.size());
    for (const auto& entry : module.pou_table) {
        write_text(out, entry.name);
        out.u64(entry.entry_index);
    }
    out.u64(module.name_constants.size());
    for (const auto& constant : module.name_constants) write_text(out, constant);
    out.u64(module.line_map.size());
    for (const auto& entry : module.line_map) {
        out.u64(entry.instruction_index);
        out.u64(entry.line);
    }
    return std::move(out).take();
}

}  // namespace zq_plc_types
