/*
 * Checks the bytes serialize_bytecode writes for a CompiledModule and its I/O mappings, as well as
 * the checksum and the driver codes. An image is a 24-byte header with four counts, then
 * instructions, slot values, slot names, mappings and pool texts, then a 4-byte checksum; numbers
 * are little-endian. Tests of a single part fill only that part of a module, cut the body out with
 * body_of and compare it with hex text. The checksum is held against zlib, and the other expected
 * images then build on it through with_checksum.
 */
#include "byte_text.hpp"
#include "sample_modules.hpp"
#include "value_cases.hpp"

#include <gtest/gtest.h>
#include <zq_plc_types/device_image.hpp>

#include <zlib.h>

namespace zq_plc_types {
namespace {

// Bytes 0 to 7 of the header. The counts of instructions, slots, mappings and pool texts follow as
// 32-bit numbers at offsets 8, 12, 16 and 20.
const std::string empty_header = "31 52 44 54 01 00 00 00";

// Takes the checksum from device_crc32 itself, so an error in that function would not show here;
// the DeviceChecksum tests cover it.
std::vector<std::uint8_t> with_checksum(std::vector<std::uint8_t> bytes) {
    auto crc = device_crc32(bytes);
    // Lowest byte first: 0xCA6598D0 is appended as D0 98 65 CA.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return bytes;
}

// The bytes between the 24-byte header and the 4-byte checksum.
std::vector<std::uint8_t> body_of(const std::vector<std::uint8_t>& image) {
    // Needs an image of at least 28 bytes; with fewer, the end of the range would lie before its
    // start.
    return {image.begin() + 24, image.end() - 4};
}

// zlib inverts the start value and the result. Passing 0xFFFFFFFF makes its register start at 0,
// and the final xor undoes the closing inversion, which leaves a CRC without either inversion.
// Keep empty input out: for a null buffer zlib returns 0 whatever the start value, and the xor
// would turn that into 0xFFFFFFFF.
std::uint32_t zlib_oracle(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(
               crc32(0xFFFFFFFFul, bytes.data(), static_cast<uInt>(bytes.size()))) ^
           0xFFFFFFFFu;
}

TEST(DeviceChecksum, CheckValues) {
    EXPECT_EQ(device_crc32(ascii("abc")), 0xCA6598D0u);
    EXPECT_EQ(device_crc32(ascii("123456789")), 0x2DFD2D88u);
    // With no inversion at either end, the register still holds its start value 0 after no input.
    EXPECT_EQ(device_crc32({}), 0u);
}

TEST(DeviceChecksum, AgreesWithZlibOverVariedInputs) {
    std::mt19937 rng(99);
    // Drawn as int and narrowed below, because the standard does not allow this distribution for
    // uint8_t.
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length : {1u, 2u, 3u, 7u, 8u, 31u, 64u, 255u, 256u, 1000u, 4097u}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::uint8_t> bytes(length);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(rng));
            EXPECT_EQ(device_crc32(bytes), zlib_oracle(bytes)) << length;
        }
    }
    // Zero bytes leave a register of 0 unchanged at any length, so that fill has the checksum 0;
    // the FF fill does move the register.
    for (std::uint8_t fill : {0x00, 0xFF}) {
        std::vector<std::uint8_t> bytes(100, fill);
        // int{fill} prints a number in the failure message, where a uint8_t would print as a
        // character.
        EXPECT_EQ(device_crc32(bytes), zlib_oracle(bytes)) << int{fill};
    }
}

TEST(DeviceImage, EmptyModuleIsHeaderAndChecksum) {
    auto image = serialize_bytecode(CompiledModule{}, {});
    auto header = hex(empty_header + " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(image, with_checksum(header));
    EXPECT_EQ(image.size(), 28u);
}

// Each instruction takes six bytes: opcode byte, a flag for the operand, and the operand as a
// signed 32-bit number. Without an operand the four bytes are still there as zeros, so Halt is FF
// 00 00 00 00 00 and instruction i starts at 24 + 6 * i.
TEST(DeviceImage, InstructionsUseOpcodeBytes) {
    CompiledModule module;
    module.instructions = {{Opcode::Halt, std::nullopt}, {Opcode::LoadVar, 3}, {Opcode::Jump, -1}};
    auto image = serialize_bytecode(module, {});
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 8, image.begin() + 12), hex("03 00 00 00"));
    EXPECT_EQ(body_of(image), hex("FF 00 00 00 00 00  10 01 03 00 00 00  50 01 FF FF FF FF"));
}

// Signed values are sign-extended to four bytes and unsigned ones padded with zeros: Int -1 fills
// all four with FF, Word 65535 gives FF FF 00 00. Arrays and structures do not fit in a slot and
// are written like a Dint of 0, whatever they hold.
TEST(DeviceImage, SlotValuesAreTypeCodeAndFourBytes) {
    const std::vector<ValueCase<std::string>> cases{
        {PlcValue::boolean(true), "00 01 00 00 00"},
        {PlcValue::byte(0xAB), "01 AB 00 00 00"},
        {PlcValue::int_(-1), "02 FF FF FF FF"},
        {PlcValue::dint(-2), "03 FE FF FF FF"},
        {PlcValue::real(1.0f), "04 00 00 80 3F"},
        {PlcValue::time(1500), "05 DC 05 00 00"},
        {PlcValue::word(65535), "07 FF FF 00 00"},
        {PlcValue::dword(0x89ABCDEFu), "08 EF CD AB 89"},
        {PlcValue::array({PlcValue::dint(7)}), "03 00 00 00 00"},
        {PlcValue::structure({{"a", PlcValue::dint(7)}}), "03 00 00 00 00"},
    };
    for (const auto& c : cases) {
        CompiledModule module;
        module.variable_slots = {{"", c.value}};
        // slot value, then the empty slot name's length byte
        EXPECT_EQ(body_of(serialize_bytecode(module, {})), hex(c.expected + " 00")) << c.expected;
    }
}

TEST(DeviceImage, SlotNamesAreCutTo31Bytes) {
    CompiledModule module;
    // The second name has 2 + 30 = 32 bytes. The limit counts bytes, not characters, so the
    // two-byte first character and 29 of the 30 m's remain, 31 in all.
    module.variable_slots = {{std::string(40, 'n'), PlcValue::boolean(false)},
                             {"\xc3\xa9" + std::string(30, 'm'), PlcValue::boolean(false)}};
    auto body = body_of(serialize_bytecode(module, {}));
    // the second name's last character is cut in the middle
    EXPECT_EQ(body, joined({hex("00 00 00 00 00  00 00 00 00 00  1F"), ascii(std::string(31, 'n')),
                            hex("1F"), ascii("\xc3\xa9" + std::string(29, 'm'))}));
}

// A text slot holds type code 6 and a position in the pool, for strings and enumerations alike.
// Name constants come first, so Red is 0 and hello is 1; slot texts not yet there are added in
// slot order, new as 2 and Blue as 3. Slots a and b share one entry, which is why the pool count
// is 4 for five slots.
TEST(DeviceImage, TextSlotsPointIntoThePoolAfterTheNameConstants) {
    CompiledModule module;
    module.name_constants = {"Red", "hello"};
    module.variable_slots = {{"a", PlcValue::string("new")},
                             {"b", PlcValue::string("new")},
                             {"c", PlcValue::string("hello")},
                             {"d", PlcValue::enumeration("Red")},
                             {"e", PlcValue::enumeration("Blue")}};
    auto image = serialize_bytecode(module, {});
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 8, image.begin() + 24),
              hex("00 00 00 00 05 00 00 00 00 00 00 00 04 00 00 00"));
    EXPECT_EQ(body_of(image),
              joined({hex("06 02 00 00 00  06 02 00 00 00  06 01 00 00 00  06 00 00 00 00"
                          " 06 03 00 00 00"),
                      hex("01 61 01 62 01 63 01 64 01 65"), hex("03"), ascii("Red"), hex("05"),
                      ascii("hello"), hex("03"), ascii("new"), hex("04"), ascii("Blue")}));
}

// With x at positions 0 and 2, the slot gets 2: the later entry replaces the earlier one in the
// lookup, while both stay in the pool.
TEST(DeviceImage, RepeatedNameConstantPointsToItsLaterPosition) {
    CompiledModule module;
    module.name_constants = {"x", "y", "x"};
    module.variable_slots = {{"s", PlcValue::string("x")}};
    auto body = body_of(serialize_bytecode(module, {}));
    EXPECT_EQ(std::vector<std::uint8_t>(body.begin(), body.begin() + 5), hex("06 02 00 00 00"));
}

// The name constants fill positions 0 to 65536, so the new text lands at 65537 = 0x10001, and the
// slot keeps only the low 16 bits, 1.
TEST(DeviceImage, PoolPositionsWrapIn16Bits) {
    CompiledModule module;
    for (int i = 0; i < 65537; ++i) module.name_constants.push_back(std::to_string(i));
    module.variable_slots = {{"s", PlcValue::string("late")}};
    auto image = serialize_bytecode(module, {});
    auto body = body_of(image);
    EXPECT_EQ(std::vector<std::uint8_t>(body.begin(), body.begin() + 5), hex("06 01 00 00 00"));
    // The count in the header is not wrapped: 65538 texts are 0x00010002.
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 20, image.begin() + 24),
              hex("02 00 01 00"));
}

TEST(DeviceImage, PoolTextsAreCutTo31Bytes) {
    CompiledModule module;
    module.name_constants = {std::string(32, 'p'), ""};
    auto body = body_of(serialize_bytecode(module, {}));
    EXPECT_EQ(body, joined({hex("1F"), ascii(std::string(31, 'p')), hex("00")}));
}

// A mapping takes ten bytes, and its byte order differs from the field order of IoMapping:
// direction and driver come before the address. The second mapping has a different value in each
// byte of slot and address, so a swapped byte would show.
TEST(DeviceImage, MappingsAreSlotDirectionDriverAddress) {
    const std::vector<IoMapping> mappings{
        {.slot = 2, .address = 100, .driver = 2, .direction = 1},
        {.slot = 0x01020304, .address = 0xA0B0C0D0, .driver = 0, .direction = 0}};
    auto image = serialize_bytecode(CompiledModule{}, mappings);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 16, image.begin() + 20),
              hex("02 00 00 00"));
    EXPECT_EQ(body_of(image), hex("02 00 00 00 01 02 64 00 00 00  04 03 02 01 00 00 D0 C0 B0 A0"));
}

// The four counts are 3, 2, 1 and 2. The text of msg is not among the name constants, so it is
// added after hi and the slot points to position 1. The module name, pou_table and line_map are
// filled here to show that they leave no trace in the image.
TEST(DeviceImage, WholeImageInLayoutOrder) {
    CompiledModule module;
    module.name = "Main";
    module.instructions = {
        {Opcode::PushString, 0}, {Opcode::StoreVar, 0}, {Opcode::Halt, std::nullopt}};
    module.variable_slots = {{"msg", PlcValue::string("")}, {"n", PlcValue::int_(-3)}};
    module.pou_table = {{"Main", 0}};
    module.name_constants = {"hi"};
    module.line_map = {{0, 1}, {1, 1}, {2, 1}};
    const std::vector<IoMapping> mappings{{.slot = 1, .address = 7, .driver = 1, .direction = 0}};
    EXPECT_EQ(serialize_bytecode(module, mappings),
              with_checksum(joined({hex(empty_header + " 03 00 00 00 02 00 00 00 01 00 00 00"
                                                       " 02 00 00 00"),
                                    hex("07 01 00 00 00 00  11 01 00 00 00 00  FF 00 00 00 00 00"),
                                    hex("06 01 00 00 00  02 FD FF FF FF"), hex("03"), ascii("msg"),
                                    hex("01"), ascii("n"), hex("01 00 00 00 00 01 07 00 00 00"),
                                    hex("02"), ascii("hi"), hex("00")})));
}

TEST(DeviceImage, ChecksumTrailerAgreesWithZlibForVariedModules) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 200; ++i) {
        auto module = random_module(rng);
        std::vector<IoMapping> mappings(bits(rng) % 5);
        for (auto& m : mappings) {
            // Drivers stay within 0 to 6, the codes driver_code can give in the test below, and
            // directions within 0 and 1.
            m = {bits(rng), bits(rng), static_cast<std::uint8_t>(bits(rng) % 7),
                 static_cast<std::uint8_t>(bits(rng) & 1)};
        }
        auto image = serialize_bytecode(module, mappings);
        // Stops the test here if the image is too short, since size() - 4 is unsigned and would
        // wrap to a huge length.
        ASSERT_GE(image.size(), 28u);
        std::span<const std::uint8_t> covered(image.data(), image.size() - 4);
        auto crc = zlib_oracle(covered);
        EXPECT_EQ(std::vector<std::uint8_t>(image.end() - 4, image.end()),
                  (std::vector<std::uint8_t>{
                      static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                      static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)}));
    }
}

// Keys match by exact case, and a key without a code gives 0 instead of an error.
TEST(DeviceMapping, DriverCodes) {
    const std::vector<std::pair<std::string_view, int>> drivers{
        {"modbus", 1}, {"s7", 2},     {"enip", 3}, {"gpio", 4},    {"mqtt", 5},
        {"opcua", 6},  {"MODBUS", 0}, {"", 0},     {"profinet", 0}};
    for (const auto& [key, code] : drivers) EXPECT_EQ(driver_code(key), code) << key;
}

}  // namespace
}  // namespace zq_plc_types
