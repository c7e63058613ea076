/*
 * Checks the conversion between numbers and 16-bit registers in both directions. Tables pair a
 * value with its words for a data type and word order, and loops run them through parse_register
 * and value_to_words. Two smaller tests cover the helpers split_u32 and widen. The same bit
 * patterns for -5, 65536 and pi appear in both tables, so the two directions are held to one
 * layout.
 */
#include "zq_modbus/types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace zq_modbus;
using Words = std::vector<std::uint16_t>;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// NaN results cannot be put in this table, because the comparison with value uses ==.
// TooFewRegistersGiveNaN covers them with isnan.
struct ParseCase {
    Words words;
    ModbusDataType type;
    WordOrder order;
    double value;
};

// One-word types ignore the word order: swapping bytes would turn 0x8000 into 0x0080, which is
// 128, not -32768. CDAB swaps the words inside each pair, so a Float64 is not reversed as a whole,
// and BADC swaps the bytes inside each word. Float32 results are compared with the float nearest
// to pi, since M_PI has more digits than the registers can carry.
TEST(RegisterCodec, ParsesEveryTypeInEveryWordOrder) {
    const ParseCase cases[] = {
        {{0xFFFF}, ModbusDataType::Int16, WordOrder::ABCD, -1},
        {{0xFFFF}, ModbusDataType::UInt16, WordOrder::ABCD, 65535},
        {{0x8000, 0xAAAA}, ModbusDataType::Int16, WordOrder::BADC, -32768},  // first word only
        {{0x0001, 0x0000}, ModbusDataType::Int32, WordOrder::ABCD, 65536},
        {{0xFFFF, 0xFFFB}, ModbusDataType::Int32, WordOrder::ABCD, -5},
        {{0x0000, 0x0001}, ModbusDataType::Int32, WordOrder::CDAB, 65536},
        {{0x0100, 0x0000}, ModbusDataType::Int32, WordOrder::BADC, 65536},
        {{0x4049, 0x0FDB}, ModbusDataType::Float32, WordOrder::ABCD, double{3.14159274f}},
        {{0x0FDB, 0x4049}, ModbusDataType::Float32, WordOrder::CDAB, double{3.14159274f}},
        {{0x4940, 0xDB0F}, ModbusDataType::Float32, WordOrder::BADC, double{3.14159274f}},
        {{0x4009, 0x21FB, 0x5444, 0x2D18}, ModbusDataType::Float64, WordOrder::ABCD, M_PI},
        {{0x21FB, 0x4009, 0x2D18, 0x5444}, ModbusDataType::Float64, WordOrder::CDAB, M_PI},
        {{0x0940, 0xFB21, 0x4454, 0x182D}, ModbusDataType::Float64, WordOrder::BADC, M_PI},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_register(c.words, c.type, c.order), c.value)
            << "type " << int(c.type) << " order " << int(c.order);
    }
}

TEST(RegisterCodec, TooFewRegistersGiveNaN) {
    EXPECT_TRUE(std::isnan(parse_register(Words{}, ModbusDataType::UInt16, WordOrder::ABCD)));
    EXPECT_TRUE(std::isnan(parse_register(Words{1}, ModbusDataType::Int32, WordOrder::ABCD)));
    EXPECT_TRUE(
        std::isnan(parse_register(Words{1, 2, 3}, ModbusDataType::Float64, WordOrder::CDAB)));
}

struct EncodeCase {
    double value;
    ModbusDataType type;
    WordOrder order;
    Words words;
};

// Fractions are cut toward zero, so -3.7 becomes -3, or 0xFFFD. Integers beyond the type's range
// stop at its limit, as 1e12 does at 0x7FFFFFFF, and NaN becomes 0.
TEST(RegisterCodec, EncodesWithClampsAndTruncation) {
    const EncodeCase cases[] = {
        {-5, ModbusDataType::UInt16, WordOrder::ABCD, {0}},
        {3.7, ModbusDataType::UInt16, WordOrder::ABCD, {3}},
        {70000, ModbusDataType::UInt16, WordOrder::ABCD, {65535}},
        {nan, ModbusDataType::UInt16, WordOrder::ABCD, {0}},
        {-3.7, ModbusDataType::Int16, WordOrder::ABCD, {0xFFFD}},
        {-40000, ModbusDataType::Int16, WordOrder::ABCD, {0x8000}},
        {40000, ModbusDataType::Int16, WordOrder::ABCD, {0x7FFF}},
        {-5, ModbusDataType::Int32, WordOrder::ABCD, {0xFFFF, 0xFFFB}},
        {-5, ModbusDataType::Int32, WordOrder::CDAB, {0xFFFB, 0xFFFF}},
        {65536, ModbusDataType::Int32, WordOrder::BADC, {0x0100, 0x0000}},
        {1e12, ModbusDataType::Int32, WordOrder::ABCD, {0x7FFF, 0xFFFF}},
        {-1e12, ModbusDataType::Int32, WordOrder::ABCD, {0x8000, 0x0000}},
        {nan, ModbusDataType::Int32, WordOrder::ABCD, {0, 0}},
        {M_PI, ModbusDataType::Float32, WordOrder::ABCD, {0x4049, 0x0FDB}},
        {M_PI, ModbusDataType::Float64, WordOrder::ABCD, {0x4009, 0x21FB, 0x5444, 0x2D18}},
        {M_PI, ModbusDataType::Float64, WordOrder::CDAB, {0x21FB, 0x4009, 0x2D18, 0x5444}},
        {M_PI, ModbusDataType::Float64, WordOrder::BADC, {0x0940, 0xFB21, 0x4454, 0x182D}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_to_words(c.value, c.type, c.order), c.words)
            << c.value << " type " << int(c.type) << " order " << int(c.order);
    }
}

// CDAB exchanges the two halves, while BADC keeps their order and turns 0x1234 into 0x3412.
TEST(RegisterCodec, SplitsThirtyTwoBitPatterns) {
    using Pair = std::array<std::uint16_t, 2>;
    EXPECT_EQ(types::split_u32(0x12345678, WordOrder::ABCD), (Pair{0x1234, 0x5678}));
    EXPECT_EQ(types::split_u32(0x12345678, WordOrder::CDAB), (Pair{0x5678, 0x1234}));
    EXPECT_EQ(types::split_u32(0x12345678, WordOrder::BADC), (Pair{0x3412, 0x7856}));
}

// The numbers would change if widened through a wrong type: 65535 as a signed word is -1, and
// -70000 does not fit in 16 bits. 3.5 has an exact float form, so it can be compared with ==.
TEST(RegisterCodec, WideningKeepsEveryVariantsValue) {
    EXPECT_EQ(types::widen(ModbusValue{std::uint16_t{65535}}), 65535);
    EXPECT_EQ(types::widen(ModbusValue{std::int16_t{-2}}), -2);
    EXPECT_EQ(types::widen(ModbusValue{std::int32_t{-70000}}), -70000);
    EXPECT_EQ(types::widen(ModbusValue{3.5f}), 3.5);
    EXPECT_EQ(types::widen(ModbusValue{1e300}), 1e300);
}

}  // namespace
