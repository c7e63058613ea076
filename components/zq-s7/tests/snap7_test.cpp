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

// `bit` stays empty for bytes, words and double words. `index` is the byte offset either way, so
// input 2.3 is index 2 with bit 3.
IoAddress address(IoArea area, IoSize size, std::size_t index,
                  std::optional<std::uint8_t> bit = {}) {
    return {.bit = bit, .index = index, .area = area, .size = size};
}

TEST(S7AgainstSnap7, DriverReadsAndWritesTheServersAreas) {
    // The constructor returns only once the server has reported its port. Declared before the
    // driver, the server is also destroyed after it.
    Snap7Server server;
    // set and get reach the server's memory without the driver, so a mistake the driver made alike
    // in both directions would still show.
    server.set("inputs", 2, "08");
    server.set("markers", 10, "1234");
    server.set("outputs", 4, "fffffffe");
    auto driver = create_driver("s7", "127.0.0.1", server.port(), 0, 0, 2, "", "", "");
    ASSERT_TRUE(driver) << driver.error().message;

    // Input byte 2 holds 08, so its bit 3 reads true and the whole byte reads 8. A double word
    // comes back as a DINT: fffffffe is -2.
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
    // Bit 4 alone makes the byte 0x10. The words at 20 and 22 are neighbours, so one get of four
    // bytes checks both.
    EXPECT_EQ(server.get("outputs", 0, 1), "10");
    EXPECT_EQ(server.get("markers", 20, 4), "beeffffe");
    EXPECT_EQ(server.get("markers", 30, 4), "fffffffb");
    EXPECT_EQ(server.get("outputs", 9, 1), "5a");
    (*driver)->disconnect();
}

// A server that stores every byte it is sent: a write changes the item's own bytes and none of
// its neighbours', whatever the kind of value, in every area and size; a value the item cannot
// hold changes nothing.
TEST(S7AgainstSnap7, AWriteChangesExactlyTheItemsBytes) {
    struct Case {
        const char* area;
        IoOutput output;
        const char* after;  // bytes 20..27 of the area, set to 11..88 before
    };
    // Each write lands at byte 22, the 33 in the pattern. The value is fitted to the item: DINT
    // 0x0102 narrows to 0102 in a word, and BYTE 0xAB widens to 00ab. Clearing bit 0 turns 33 into
    // 32, while 70000 exceeds the 65535 a word can hold, so the pattern stays as it was.
    const Case cases[] = {
        {"markers",
         {address(IoArea::Memory, IoSize::Word, 22), PlcValue::dint(0x0102)},
         "1122010255667788"},
        {"markers",
         {address(IoArea::Memory, IoSize::Byte, 22), PlcValue::dint(-1)},
         "1122ff4455667788"},
        {"outputs",
         {address(IoArea::Output, IoSize::Word, 22), PlcValue::int_(-2)},
         "1122fffe55667788"},
        {"outputs",
         {address(IoArea::Output, IoSize::DoubleWord, 22), PlcValue::word(5)},
         "1122000000057788"},
        {"inputs",
         {address(IoArea::Input, IoSize::Bit, 22, 0), PlcValue::dint(0)},
         "1122324455667788"},
        {"inputs",
         {address(IoArea::Input, IoSize::Word, 22), PlcValue::byte(0xAB)},
         "112200ab55667788"},
        {"markers",
         {address(IoArea::Memory, IoSize::Word, 22), PlcValue::dint(70000)},
         "1122334455667788"},
    };
    Snap7Server server;
    auto driver = create_driver("s7", "127.0.0.1", server.port(), 0, 0, 2, "", "", "");
    ASSERT_TRUE(driver) << driver.error().message;
    for (const Case& c : cases) {
        // The cases share one server, so the eight bytes are set afresh each time. The result of
        // write_outputs is dropped: the server's memory decides, also for the value that does not
        // fit.
        server.set(c.area, 20, "1122334455667788");
        (void)(*driver)->write_outputs(std::vector{c.output});
        EXPECT_EQ(server.get(c.area, 20, 8), c.after) << c.area << " " << c.after;
    }
    (*driver)->disconnect();
}

}  // namespace
