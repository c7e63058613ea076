/*
 * Runs the Modbus driver against a test server that logs each request, so the tests can check the
 * traffic as well as the values. An address is first mapped to a register tag; reads then join
 * neighbouring registers into one request, and writes go out one by one in the given order.
 * Failure shows differently by direction: an unreadable address becomes NaN inside a successful
 * read, while a failed write returns an error. Without a connection, reads give the integer 0 and
 * writes succeed without sending.
 */
#include "zq_plc_runtime/modbus_io_driver.hpp"

#include "modbus_test_server.hpp"

#include <gtest/gtest.h>
#include <test_support/loopback.hpp>

#include <cmath>

namespace {

using namespace std::chrono_literals;
using test_support::LoopbackSocket;
using namespace zq_plc_runtime::io_manager;
using zq_modbus::test_peers::ModbusTestServer;
using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;
using Lines = std::vector<std::string>;

IoAddress word(IoArea area, std::size_t index) {
    return {.index = index, .area = area};
}
IoAddress dword(IoArea area, std::size_t index) {
    return {.index = index, .area = area, .size = IoSize::DoubleWord};
}

// Throws on a failed connect, so a test never goes on with a driver that silently reads zeros. The
// driver is returned by value, which keeps its open connection.
ModbusIoDriver connected_driver(std::uint16_t port, ModbusTimeouts timeouts = {}) {
    ModbusIoDriver driver("127.0.0.1", port, 1, timeouts);
    if (auto result = driver.connect(); !result) throw std::runtime_error(result.error().message);
    return driver;
}

std::vector<PlcValue> read(ModbusIoDriver& driver, const std::vector<IoAddress>& addresses) {
    auto values = driver.read_inputs(addresses);
    EXPECT_TRUE(values) << "reads never fail";
    return values ? *values : std::vector<PlcValue>{};
}

std::vector<PlcValue> reals(std::initializer_list<float> numbers) {
    std::vector<PlcValue> values;
    for (float number : numbers) values.push_back(PlcValue::real(number));
    return values;
}

TEST(ModbusIoToTag, MapsAreasSizesAndWrapsAddresses) {
    struct Case {
        IoAddress address;
        const char* register_type;
        std::uint16_t register_address;
        zq_modbus::ModbusDataType data_type;
    };
    using zq_modbus::ModbusDataType;
    // Memory lies 1000 above Output in the same holding registers, and addresses wrap at 16 bits:
    // Memory 65000 gives 66000 - 65536 = 464, and Output 70000 gives 4464. Only a double word
    // takes two registers; bit and byte addresses use the whole 16-bit register, and the bit
    // number is dropped.
    const Case cases[] = {
        {word(IoArea::Input, 5), "input", 5, ModbusDataType::UInt16},
        {word(IoArea::Output, 5), "holding", 5, ModbusDataType::UInt16},
        {word(IoArea::Memory, 5), "holding", 1005, ModbusDataType::UInt16},
        {word(IoArea::Memory, 65000), "holding", 464, ModbusDataType::UInt16},
        {word(IoArea::Output, 70000), "holding", 4464, ModbusDataType::UInt16},
        {dword(IoArea::Output, 11), "holding", 11, ModbusDataType::Int32},
        {{.bit = 3, .index = 2, .area = IoArea::Output, .size = IoSize::Bit},
         "holding",
         2,
         ModbusDataType::UInt16},
        {{.index = 2, .area = IoArea::Input, .size = IoSize::Byte},
         "input",
         2,
         ModbusDataType::UInt16},
    };
    for (const auto& c : cases) {
        auto tag = ModbusIoDriver::io_to_tag(c.address);
        EXPECT_EQ(tag.register_type, c.register_type) << c.address.index;
        EXPECT_EQ(tag.address, c.register_address) << c.address.index;
        EXPECT_EQ(tag.data_type, c.data_type) << c.address.index;
        EXPECT_EQ(tag.scale, 1.0);
        EXPECT_EQ(tag.name, "");
    }
}

class ModbusIoDriverAgainstServer : public ::testing::Test {
  protected:
    // Must stay declared before the driver: members are initialised in this order, so the port is
    // known when the driver connects, and the driver is destroyed while the server still runs.
    ModbusTestServer server;
    ModbusIoDriver driver = connected_driver(server.port());
};

TEST_F(ModbusIoDriverAgainstServer, AreasReadTheirRegisterKinds) {
    EXPECT_EQ(read(driver, {word(IoArea::Memory, 5)}), reals({2005}));
    EXPECT_EQ(read(driver, {word(IoArea::Input, 5)}), reals({5005}));
    EXPECT_EQ(read(driver, {word(IoArea::Memory, 65000)}), reals({1464}));
    // A log line holds the function code, the start address and the register count. Code 3 reads
    // holding registers, which contain 1000 + n, and code 4 reads input registers, which contain
    // 5000 + n.
    EXPECT_EQ(server.take_log(), (Lines{"check 3 1005 1", "check 4 5 1", "check 3 464 1"}));
}

TEST_F(ModbusIoDriverAgainstServer, NeighbouringAddressesShareARequest) {
    EXPECT_EQ(read(driver,
                   {word(IoArea::Output, 10), word(IoArea::Output, 11), word(IoArea::Output, 12)}),
              reals({1010, 1011, 1012}));
    EXPECT_EQ(server.take_log(), (Lines{"check 3 10 3"}));

    // Register 11 is not asked for, so the gap splits the read in two; the driver does not fetch
    // registers nobody wants.
    EXPECT_EQ(read(driver, {word(IoArea::Output, 10), word(IoArea::Output, 12)}),
              reals({1010, 1012}));
    EXPECT_EQ(server.take_log(), (Lines{"check 3 10 1", "check 3 12 1"}));

    // The double word covers registers 11 and 12, so it continues directly after 10 and one
    // request for three registers is enough. Its value is 1011 * 65536 + 1012.
    auto mixed = read(driver, {word(IoArea::Output, 10), dword(IoArea::Output, 11)});
    EXPECT_EQ(server.take_log(), (Lines{"check 3 10 3"}));
    EXPECT_EQ(mixed, reals({1010, 1011.0f * 65536 + 1012}));

    // Addresses are taken in the caller's order and not sorted, so the request for 10 precedes the
    // one for 5.
    EXPECT_EQ(read(driver, {word(IoArea::Output, 10), word(IoArea::Output, 5)}),
              reals({1010, 1005}));
    EXPECT_EQ(server.take_log(), (Lines{"check 3 10 1", "check 3 5 1"}));
}

TEST_F(ModbusIoDriverAgainstServer, DoubleWordsAreSignedHighWordFirst) {
    // The first register holds the upper half: 65536 is 1 followed by 0, which in the opposite
    // order would read as 1. The single word 65535 is read without a sign.
    EXPECT_EQ(read(driver, {dword(IoArea::Output, 30), word(IoArea::Output, 32)}),
              reals({65536, 65535}));
}

TEST_F(ModbusIoDriverAgainstServer, UnreadableAddressesAreNaN) {
    // Outputs 1099 and 1100 are neighbours and share a request, so its failure makes both of them
    // NaN. The input register is read by a request of its own and keeps its value.
    auto values = read(
        driver, {word(IoArea::Output, 1099), word(IoArea::Output, 1100), word(IoArea::Input, 0)});
    ASSERT_EQ(values.size(), 3u);
    for (int i : {0, 1}) {
        ASSERT_EQ(values[i].kind(), ValueKind::Real);
        EXPECT_TRUE(std::isnan(values[i].as_real()));
    }
    EXPECT_EQ(values[2], PlcValue::real(5000));
}

TEST_F(ModbusIoDriverAgainstServer, ValuesAreWrittenInTheirRegisterForm) {
    // A single register takes an unsigned 16-bit number, so -5 is clamped to 0 and 3.7 loses its
    // fraction. The double word keeps its sign as two's complement: -5 is 65535 followed by 65531.
    // String, time and dword values are written as 0.
    const IoOutput outputs[] = {
        {word(IoArea::Output, 100), PlcValue::int_(-5)},
        {dword(IoArea::Output, 101), PlcValue::dint(-5)},
        {word(IoArea::Output, 103), PlcValue::real(3.7f)},
        {word(IoArea::Output, 104), PlcValue::string("7")},
        {word(IoArea::Output, 105), PlcValue::boolean(true)},
        {word(IoArea::Output, 106), PlcValue::byte(200)},
        {word(IoArea::Output, 107), PlcValue::word(65535)},
        {word(IoArea::Output, 108), PlcValue::time(1500)},
        {word(IoArea::Memory, 9), PlcValue::dword(9)},
        {word(IoArea::Input, 7), PlcValue::int_(300)},
    };
    ASSERT_TRUE(driver.write_outputs(outputs));
    // Each write is logged twice, as "check" when the request comes in and as "set" when the
    // values are stored. Function 6 writes one register and function 16 writes the two of a double
    // word. Memory 9 appears as 1009.
    EXPECT_EQ(
        server.take_log(),
        (Lines{"check 6 100 1",  "set 6 100 0",     "check 16 101 2", "set 16 101 65535 65531",
               "check 6 103 1",  "set 6 103 3",     "check 6 104 1",  "set 6 104 0",
               "check 6 105 1",  "set 6 105 1",     "check 6 106 1",  "set 6 106 200",
               "check 6 107 1",  "set 6 107 65535", "check 6 108 1",  "set 6 108 0",
               "check 6 1009 1", "set 6 1009 0",    "check 6 7 1",    "set 6 7 300"}));
}

TEST_F(ModbusIoDriverAgainstServer, TheFirstFailedWriteStopsTheRest) {
    const IoOutput outputs[] = {
        {word(IoArea::Output, 2000), PlcValue::word(1)},
        {word(IoArea::Output, 100), PlcValue::word(5)},
    };
    auto result = driver.write_outputs(outputs);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "Modbus write: Write failed: Device rejected write (IllegalDataAddress) — device "
              "may not support writes");
    // A "check" without a "set" is the refused write, and register 100 does not appear at all,
    // since the second output was never sent.
    EXPECT_EQ(server.take_log(), (Lines{"check 6 2000 1"}));
}

TEST_F(ModbusIoDriverAgainstServer, AfterDisconnectReadsAreZeroAndWritesDoNothing) {
    driver.disconnect();
    driver.disconnect();
    EXPECT_FALSE(driver.is_connected());
    // Zeros and not NaN: NaN marks a failed request on a connected driver, whereas here no request
    // is made.
    EXPECT_EQ(
        read(driver, {word(IoArea::Output, 1), word(IoArea::Input, 2), dword(IoArea::Memory, 3)}),
        (std::vector{PlcValue::dint(0), PlcValue::dint(0), PlcValue::dint(0)}));
    const IoOutput outputs[] = {{word(IoArea::Output, 1), PlcValue::word(1)}};
    EXPECT_TRUE(driver.write_outputs(outputs));
    EXPECT_TRUE(server.take_log().empty());
}

TEST(ModbusIoDriver, NeverConnectedBehavesAsDisconnected) {
    // The constructor only stores its settings; nothing has to listen on the port as long as
    // connect() is not called.
    ModbusIoDriver driver("127.0.0.1", 1, 1);
    EXPECT_FALSE(driver.is_connected());
    EXPECT_EQ(driver.name(), "modbus");
    EXPECT_EQ(read(driver, {word(IoArea::Output, 1)}), (std::vector{PlcValue::dint(0)}));
    driver.disconnect();
}

TEST(ModbusIoDriver, SilentServerTimesOut) {
    // The operating system completes the TCP handshake for a listening socket, so connecting
    // succeeds although nobody ever answers a request.
    LoopbackSocket silent;
    // The short request timeout keeps the test quick, as each unanswered request has to run into
    // it.
    ModbusIoDriver driver = connected_driver(silent.port(), {.connect = 5s, .request = 100ms});
    auto values = read(driver, {word(IoArea::Output, 1), word(IoArea::Input, 1)});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(std::isnan(values[0].as_real()));
    EXPECT_TRUE(std::isnan(values[1].as_real()));
    const IoOutput outputs[] = {{word(IoArea::Output, 1), PlcValue::word(1)}};
    auto written = driver.write_outputs(outputs);
    ASSERT_FALSE(written);
    // The tag name is empty because io_to_tag leaves it so.
    EXPECT_EQ(written.error().message, "Modbus write: Timeout: Write timeout for tag ''");
    EXPECT_TRUE(driver.is_connected());  // a failed exchange keeps the client
}

}  // namespace
