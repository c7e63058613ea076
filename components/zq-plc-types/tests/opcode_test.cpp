/*
 * Pins the opcode table and the functions that convert between opcode, byte, table position and
 * name. One test walks the whole table for order and agreement, one compares chosen entries with
 * literal numbers, and one tries bytes that have no opcode. The literals matter because the
 * serialised forms store these numbers.
 */
#include <gtest/gtest.h>
#include <zq_plc_types/opcode.hpp>

#include <set>

namespace zq_plc_types {
namespace {

TEST(Opcode, TableIsInAscendingByteOrderWithUniqueNames) {
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < opcode_table.size(); ++i) {
        const auto& info = opcode_table[i];
        EXPECT_NE(opcode_byte(info.opcode), 0);
        if (i > 0) {
            // Strictly ascending bytes also rule out the same byte for two opcodes.
            EXPECT_LT(opcode_byte(opcode_table[i - 1].opcode), opcode_byte(info.opcode));
        }
        EXPECT_EQ(opcode_index(info.opcode), i);
        EXPECT_EQ(opcode_name(info.opcode), info.name);
        EXPECT_EQ(opcode_from_byte(opcode_byte(info.opcode)), info.opcode);
        names.insert(info.name);
    }
    // A name used twice would leave the set one short of the 95 entries.
    EXPECT_EQ(names.size(), 95u);
}

struct OpcodeCase {
    Opcode opcode;
    // The number the device image stores.
    std::uint8_t byte;
    // Position in opcode_table from 0, which the fixed-width form stores; a new opcode in the
    // middle would shift it for those after it.
    std::size_t index;
    std::string_view name;
};

TEST(Opcode, FixedBytesAndIndices) {
    const std::vector<OpcodeCase> cases{
        {Opcode::PushBool, 0x01, 0, "PushBool"},
        {Opcode::PushString, 0x07, 6, "PushString"},
        {Opcode::LoadVar, 0x10, 7, "LoadVar"},
        {Opcode::StoreIo, 0x13, 10, "StoreIo"},
        {Opcode::Neg, 0x26, 17, "Neg"},
        {Opcode::Ge, 0x35, 23, "Ge"},
        {Opcode::Ror, 0x47, 31, "Ror"},
        {Opcode::Return, 0x54, 36, "Return"},
        {Opcode::CtudCall, 0x67, 44, "CtudCall"},
        {Opcode::Expt, 0x7E, 59, "Expt"},
        {Opcode::StrFind, 0x88, 68, "StrFind"},
        {Opcode::RealToDword, 0x9D, 82, "RealToDword"},
        {Opcode::Move, 0xA5, 88, "Move"},
        {Opcode::StoreStructField, 0xB4, 93, "StoreStructField"},
        {Opcode::Halt, 0xFF, 94, "Halt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opcode_byte(c.opcode), c.byte) << c.name;
        EXPECT_EQ(opcode_index(c.opcode), c.index) << c.name;
        EXPECT_EQ(opcode_name(c.opcode), c.name);
    }
}

TEST(Opcode, BytesWithoutAnOpcodeAreRefused) {
    // Several of these come right after the last opcode of a run, such as 0x08 after PushString at
    // 0x07 or 0x14 after StoreIo at 0x13.
    for (int byte : {0x00, 0x08, 0x0F, 0x14, 0x27, 0x7F, 0x89, 0x9E, 0xA6, 0xB5, 0xC0, 0xFE}) {
        EXPECT_FALSE(opcode_from_byte(static_cast<std::uint8_t>(byte)).has_value()) << byte;
    }
}

}  // namespace
}  // namespace zq_plc_types
