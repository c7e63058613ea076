/*
 * Builds random texts, values and modules from a generator that the caller owns and seeds.
 * random_module fills each list of a module and calls random_value for the slots, which calls
 * itself for arrays and structures down to a fixed depth. The results have valid types but make no
 * sense as programs: operands and positions are not matched to anything.
 */
#pragma once
// Varied modules for the properties that must hold for any module (exact size, checksum).

#include <zq_plc_types/module.hpp>

#include <random>
#include <string>

namespace zq_plc_types {

// Lengths run from 0 to max_length inclusive, and any byte can occur, so texts may hold NUL or
// invalid UTF-8.
inline std::string random_text(std::mt19937& rng, std::size_t max_length) {
    std::uniform_int_distribution<std::size_t> length(0, max_length);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string text(length(rng), '\0');
    for (auto& c : text) c = static_cast<char>(byte(rng));
    return text;
}

inline PlcValue random_value(std::mt19937& rng, int depth = 0) {
    // Depths 0 and 1 may draw any of the 12 kinds; from depth 2 only 0 to 8, which must not
    // include Array or Struct, or the recursion would lose its bound. A value thus has at most 3 *
    // 3 = 9 leaves.
    std::uniform_int_distribution<int> kind(0, depth < 2 ? 11 : 8);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::uniform_int_distribution<int> count(0, 3);
    // Narrower kinds keep the low bits: 0x1234ABCD gives the Word 0xABCD.
    auto b = bits(rng);
    switch (static_cast<ValueKind>(kind(rng))) {
        case ValueKind::Bool:
            return PlcValue::boolean(b & 1);
        case ValueKind::Byte:
            return PlcValue::byte(static_cast<std::uint8_t>(b));
        case ValueKind::Int:
            return PlcValue::int_(static_cast<std::int16_t>(b));
        case ValueKind::Dint:
            return PlcValue::dint(static_cast<std::int32_t>(b));
        case ValueKind::Real:
            // Any bit pattern can come up, including NaN, infinities and denormals.
            return PlcValue::real(std::bit_cast<float>(b));
        case ValueKind::Time:
            return PlcValue::time(static_cast<std::int32_t>(b));
        case ValueKind::String:
            return PlcValue::string(random_text(rng, 40));
        case ValueKind::Word:
            return PlcValue::word(static_cast<std::uint16_t>(b));
        case ValueKind::Dword:
            return PlcValue::dword(b);
        case ValueKind::Array: {
            ArrayItems items;
            for (int i = count(rng); i > 0; --i) items.push_back(random_value(rng, depth + 1));
            return PlcValue::array(std::move(items));
        }
        case ValueKind::Struct: {
            StructFields fields;
            for (int i = count(rng); i > 0; --i) {
                // Braces fix the order of the two draws, name before value; as plain function
                // arguments their order would be open, and a seed could give other modules.
                fields.push_back({random_text(rng, 8), random_value(rng, depth + 1)});
            }
            return PlcValue::structure(std::move(fields));
        }
        case ValueKind::Enum:
            return PlcValue::enumeration(random_text(rng, 40));
    }
    return {};
}

inline CompiledModule random_module(std::mt19937& rng) {
    std::uniform_int_distribution<int> count(0, 12);
    std::uniform_int_distribution<std::size_t> opcode(0, opcode_table.size() - 1);
    std::uniform_int_distribution<std::int32_t> operand;
    std::uniform_int_distribution<std::size_t> index(0, 1u << 20);
    CompiledModule module;
    // Up to 40 bytes, so some texts exceed the 31 bytes the device image keeps.
    module.name = random_text(rng, 40);
    for (int i = count(rng) * 4; i > 0; --i) {
        Instruction instruction{opcode_table[opcode(rng)].opcode, std::nullopt};
        // The first draw decides whether there is an operand, the second is its value, whatever
        // the opcode. The distribution's default range starts at 0, so no operand is negative.
        if (operand(rng) & 1) instruction.operand = operand(rng);
        module.instructions.push_back(instruction);
    }
    for (int i = count(rng); i > 0; --i) {
        module.variable_slots.push_back({random_text(rng, 40), random_value(rng)});
    }
    for (int i = count(rng); i > 0; --i)
        module.pou_table.push_back({random_text(rng, 40), index(rng)});
    for (int i = count(rng); i > 0; --i) module.name_constants.push_back(random_text(rng, 40));
    for (int i = count(rng); i > 0; --i) module.line_map.push_back({index(rng), index(rng)});
    return module;
}

}  // namespace zq_plc_types
