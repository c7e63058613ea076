// TIME literals and direct addresses: what each text is worth, including the texts that only
// partly parse.

#include "test_support.hpp"

#include <gtest/gtest.h>
#include <zq_stc/codegen.hpp>

namespace zq_stc::codegen {
namespace {

using testing::case_name;

// Checks two small parsers of the code generator against tables of texts. One table pairs TIME
// literals with their signed 32-bit count of milliseconds, the other pairs direct addresses with
// the 32-bit code they are packed into. Malformed texts stand beside regular ones, since they too
// must give a fixed value.
struct TimeCase {
    std::string text;
    std::int32_t milliseconds;

    friend void PrintTo(const TimeCase& c, std::ostream* os) { *os << case_name(c.text); }
};

class TimeLiterals : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeLiterals, CountMilliseconds) {
    EXPECT_EQ(parse_time_literal(GetParam().text), GetParam().milliseconds) << GetParam().text;
}

// T#1h30m is 3600000 + 1800000. T#30d would be 2592000000, above the 32-bit maximum, and stops
// there. In T#13d13d both parts fit (1123200000 each), but their sum 2246400000 wraps by
// 4294967296 to -2048567296.
INSTANTIATE_TEST_SUITE_P(
    Texts, TimeLiterals,
    ::testing::Values(
        TimeCase{"T#1h30m", 5400000}, TimeCase{"T#1.5s", 1500}, TimeCase{"T#2d", 172800000},
        TimeCase{"T#500ms", 500}, TimeCase{"T#500MS", 500}, TimeCase{"T#1m5s", 65000},
        TimeCase{"t#10s", 10000}, TimeCase{"TIME#1h", 3600000},
        TimeCase{"T#100", 100},                                   // no unit: milliseconds
        TimeCase{"T#1.5", 0},                                     // no unit and a point: nothing
        TimeCase{"T#1_000ms", 1}, TimeCase{"T#30d", 2147483647},  // that part saturates
        TimeCase{"T#1..5s", 0}, TimeCase{"  T#2s  ", 2000}, TimeCase{"", 0}, TimeCase{"T#", 0},
        TimeCase{"T#-5s", 5000}, TimeCase{"T#13d13d", -2048567296},  // the total wraps in 32 bits
        TimeCase{"T#99999999999", 0}));

struct AddressCase {
    st_syntax::IoArea area;
    st_syntax::IoSize size;
    std::string digits;
    std::uint32_t code;

    friend void PrintTo(const AddressCase& c, std::ostream* os) { *os << case_name(c.digits); }
};

class DirectAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(DirectAddresses, EncodeAreaSizeAndIndex) {
    const AddressCase& c = GetParam();
    st_syntax::DirectAddress address{
        .area = c.area, .size = c.size, .digits = c.digits, .text = {}};
    EXPECT_EQ(encode_io_address(address), c.code) << c.digits;
}

using st_syntax::IoArea;
using st_syntax::IoSize;

// The top hex digit is the area, the next one the size, and the low 24 bits hold the index. With a
// point the index is first * 8 + second, so 1.9 gives 17 (0x11), even though 9 is past the last
// bit of a byte. An index of 16777217 loses its upper bits and becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Addresses, DirectAddresses,
    ::testing::Values(AddressCase{IoArea::Input, IoSize::Bit, "0.3", 0x11000003},
                      AddressCase{IoArea::Output, IoSize::Word, "4", 0x23000004},
                      AddressCase{IoArea::Memory, IoSize::Bit, "1.9", 0x31000011},
                      AddressCase{IoArea::Memory, IoSize::DWord, "10", 0x3400000A},
                      AddressCase{IoArea::Input, IoSize::Byte, "+2.+1", 0x12000011},
                      AddressCase{IoArea::Input, IoSize::Bit, "1.2.3", 0x11000000},
                      AddressCase{IoArea::Input, IoSize::Bit, "1.-2", 0x11000000},
                      AddressCase{IoArea::Output, IoSize::Bit, "x", 0x21000000},
                      AddressCase{IoArea::Output, IoSize::Bit, "16777217", 0x21000001},
                      AddressCase{IoArea::Output, IoSize::Bit, "99999999999", 0x21000000}));

}  // namespace
}  // namespace zq_stc::codegen
