/*
 * Checks the byte form serialize_fixed_width gives a CompiledModule: name, instructions, slots,
 * pou_table, name constants and line map, in that order and without header or checksum. Lengths
 * and counts are 8 bytes wide, variant indices 4 bytes, all little-endian. Value tests wrap one
 * value in an otherwise empty module, so that only the bytes between fixed surroundings differ. A
 * last test holds fixed_width_size against the real length for random modules.
 */
#include "byte_text.hpp"
#include "sample_modules.hpp"
#include "value_cases.hpp"

#include <gtest/gtest.h>
#include <zq_plc_types/fixed_width.hpp>

namespace zq_plc_types {
namespace {

// A 64-bit length or count of 0, which stands for an empty text as well as an empty list.
const std::vector<std::uint8_t> zero_length(8, 0);

// Image of an unnamed module holding nothing but one unnamed slot with `value`.
std::vector<std::uint8_t> image_of_slot_value(const PlcValue& value) {
    CompiledModule module;
    module.variable_slots.push_back({"", value});
    return serialize_fixed_width(module);
}

// Around the value stand, in order, the module name, no instructions, a slot count of 1 and the
// slot name, then after it three empty lists: pou_table, name constants and line map.
std::vector<std::uint8_t> expected_slot_image(const std::vector<std::uint8_t>& value_bytes) {
    return joined({zero_length, zero_length, hex("01 00 00 00 00 00 00 00"), zero_length,
                   value_bytes, zero_length, zero_length, zero_length});
}

// The size is 8 bytes of name length, 1 byte of name and 5 * 8 bytes of counts, 49 in all.
TEST(FixedWidthForm, EmptyModuleIsNameAndFiveZeroLengths) {
    CompiledModule module;
    module.name = "P";
    auto image = serialize_fixed_width(module);
    EXPECT_EQ(image.size(), 49u);
    EXPECT_EQ(image, joined({hex("01 00 00 00 00 00 00 00 50"), std::vector<std::uint8_t>(40, 0)}));
}

// The opcode is written as its position in opcode_table, not as its device byte: Halt is 94 = 0x5E
// here and FF in the device image. An absent operand is a single 0 byte with nothing after it, so
// an instruction takes 5 or 9 bytes and positions cannot be computed from the count alone.
TEST(FixedWidthForm, InstructionsAreVariantIndexAndOptionalOperand) {
    CompiledModule module;
    module.instructions = {{Opcode::Halt, std::nullopt}, {Opcode::LoadVar, 3}, {Opcode::Jump, -2}};
    auto image = serialize_fixed_width(module);
    EXPECT_EQ(image, joined({zero_length, hex("03 00 00 00 00 00 00 00"), hex("5E 00 00 00 00"),
                             hex("07 00 00 00 01 03 00 00 00"), hex("20 00 00 00 01 FE FF FF FF"),
                             zero_length, zero_length, zero_length, zero_length}));
}

// Payloads keep their own width, so Int takes 2 bytes where the device image pads to 4. Arrays
// nest whole values, each with its own index; structures put a length and name before each value.
// Enumerations have their own index 0B, though their payload is laid out like a string's.
TEST(FixedWidthForm, ValuesAreVariantIndexAndPayload) {
    const std::vector<ValueCase<std::string>> cases{
        {PlcValue::boolean(true), "00 00 00 00 01"},
        {PlcValue::byte(0xAB), "01 00 00 00 AB"},
        {PlcValue::int_(-2), "02 00 00 00 FE FF"},
        {PlcValue::dint(-2), "03 00 00 00 FE FF FF FF"},
        {PlcValue::real(1.0f), "04 00 00 00 00 00 80 3F"},
        {PlcValue::time(1500), "05 00 00 00 DC 05 00 00"},
        {PlcValue::string("ab"), "06 00 00 00 02 00 00 00 00 00 00 00 61 62"},
        {PlcValue::word(0x1234), "07 00 00 00 34 12"},
        {PlcValue::dword(0x89ABCDEFu), "08 00 00 00 EF CD AB 89"},
        {PlcValue::array({PlcValue::byte(1), PlcValue::boolean(false)}),
         "09 00 00 00 02 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 00 00"},
        {PlcValue::structure({{"a", PlcValue::byte(5)}}),
         "0A 00 00 00 01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 61 01 00 00 00 05"},
        {PlcValue::enumeration("R"), "0B 00 00 00 01 00 00 00 00 00 00 00 52"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(image_of_slot_value(c.value), expected_slot_image(hex(c.expected))) << c.expected;
    }
}

// Positions in pou_table and both halves of a line_map entry are 8 bytes wide, unlike the 4-byte
// operands, so each line_map entry takes 16 bytes.
TEST(FixedWidthForm, WholeModuleInDeclarationOrder) {
    CompiledModule module;
    module.name = "Main";
    module.instructions = {{Opcode::PushString, 0}, {Opcode::Halt, std::nullopt}};
    module.variable_slots = {{"x", PlcValue::int_(5)}};
    module.pou_table = {{"Main", 0}};
    module.name_constants = {"hi"};
    module.line_map = {{0, 3}, {1, 4}};
    EXPECT_EQ(serialize_fixed_width(module),
              joined({hex("04 00 00 00 00 00 00 00"), ascii("Main"),
                      hex("02 00 00 00 00 00 00 00 06 00 00 00 01 00 00 00 00 5E 00 00 00 00"),
                      hex("01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 78 02 00 00 00 05 00"),
                      hex("01 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00"), ascii("Main"),
                      hex("00 00 00 00 00 00 00 00"),
                      hex("01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"), ascii("hi"),
                      hex("02 00 00 00 00 00 00 00"),
                      hex("00 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00"),
                      hex("01 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00")}));
}

// Random modules mix texts, nested values and absent operands, the parts whose size varies. The
// seed is fixed, so a failure can be repeated with the same library.
TEST(FixedWidthForm, ComputedSizeIsExactForVariedModules) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 300; ++i) {
        auto module = random_module(rng);
        EXPECT_EQ(serialize_fixed_width(module).size(), fixed_width_size(module));
    }
}

}  // namespace
}  // namespace zq_plc_types
