// The S7 driver against a real S7 server (snap7): values written by either side are seen by
// the other.
#include "snap7_server.hpp"

#include <gtest/gtest.h>
#include <zq_plc_runtime/io_manager.hpp>

namespace {

using s7_testing::Snap7Server;
using zq_plc_runtime::io_manager::create_driver;
using zq_plc_runtime::io_manager::IoAddress;
using zq_plc_runtime::io_manager::IoArea;
using zq_plc_runtime::io_manager::IoOutput;
using zq_plc_runtime::io_manager::IoSize;
using zq_plc_types::PlcValue;

IoAddress address(IoArea area, IoSize size, std::size_t index,
                  std::optional<std::uint8_t> bit = {}) {
    return {.bit = bit, .index = index, .area = area, .size = size};
}

TEST(S7AgainstSnap7, DriverReadsAndWritesTheServersAreas) {
    Snap7Server server;
    server.set("inputs", 2, "08");
    server.set("markers", 10, "1234");
    server.set("outputs", 4, "fffffffe");
    auto driver = create_driver("s7", "127.0.0.1", server.port(), 0, 0, 2, "", "", "");
    ASSERT_TRUE(driver) << driver.error().message;

    EXPECT_EQ((*driver)->read_inputs(std::vector{address(IoArea::Input, IoSize::Bit, 2, 3),
                                                 address(IoArea::Memory, IoSize::Word, 10),
                                                 address(IoArea::Output, IoSize::DoubleWord, 4),
                                                 address(IoArea::Input, IoSize::Byte, 2)}),
              (std::vector{PlcValue::boolean(true), PlcValue::word(0x1234), PlcValue::dint(-2),
                           PlcValue::byte(8)}));

    const std::vector<IoOutput> outputs{
        {address(IoArea::Output, IoSize::Bit, 0, 4), PlcValue::boolean(true)},
        {address(IoArea::Memory, IoSize::Word, 20), PlcValue::word(0xBEEF)},
        {address(IoArea::Memory, IoSize::Word, 22), PlcValue::int_(-2)},
        {address(IoArea::Memory, IoSize::DoubleWord, 30), PlcValue::dint(-5)},
        {address(IoArea::Output, IoSize::Byte, 9), PlcValue::byte(0x5A)},
    };
    ASSERT_TRUE((*driver)->write_outputs(outputs));
    EXPECT_EQ(server.get("outputs", 0, 1), "10");
    EXPECT_EQ(server.get("markers", 20, 4), "beeffffe");
    EXPECT_EQ(server.get("markers", 30, 4), "fffffffb");
    EXPECT_EQ(server.get("outputs", 9, 1), "5a");
    (*driver)->disconnect();
}

}  // namespace
