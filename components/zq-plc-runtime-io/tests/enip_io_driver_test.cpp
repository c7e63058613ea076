#include "fake_adapter.hpp"

#include <gtest/gtest.h>
#include <zq_plc_runtime/enip_io_driver.hpp>
#include <zq_plc_runtime/io_manager.hpp>

namespace {

using enip_testing::Adapter;
using test_support::Bytes;
using test_support::hex;
using test_support::LoopbackPeer;
using test_support::PeerConnection;
using zq_plc_runtime::io_enip::EnipIoDriver;
using zq_plc_runtime::io_manager::create_driver;
using zq_plc_runtime::io_manager::IoAddress;
using zq_plc_runtime::io_manager::IoArea;
using zq_plc_runtime::io_manager::IoDriver;
using zq_plc_runtime::io_manager::IoOutput;
using zq_plc_runtime::io_manager::IoSize;
using zq_plc_types::PlcValue;

IoAddress at(IoArea area, std::size_t index, std::optional<std::uint8_t> bit = {}) {
    return {.bit = bit, .index = index, .area = area, .size = IoSize::Word};
}

std::unique_ptr<IoDriver> connect_to(const LoopbackPeer& peer) {
    auto driver = create_driver("enip", "127.0.0.1", peer.port(), 0, 0, 0, "", "", "");
    EXPECT_TRUE(driver) << driver.error().message;
    return driver ? std::move(*driver) : nullptr;
}

TEST(EnipIoDriver, AddressesNameTags) {
    EXPECT_EQ(EnipIoDriver::tag_name(at(IoArea::Input, 5)), "I5");
    EXPECT_EQ(EnipIoDriver::tag_name(at(IoArea::Output, 12)), "O12");
    EXPECT_EQ(EnipIoDriver::tag_name(at(IoArea::Memory, 100)), "M100");
    EXPECT_EQ(EnipIoDriver::tag_name(at(IoArea::Input, 0, 3)), "I0_3");
    IoAddress double_word = at(IoArea::Memory, 7);
    double_word.size = IoSize::DoubleWord;
    EXPECT_EQ(EnipIoDriver::tag_name(double_word), "M7");
}

TEST(EnipIoDriver, ReadsConvertEveryCipType) {
    const std::vector<Bytes> replies{
        hex("CC 00 00 00 C1 00 01"),          hex("CC 00 00 00 C2 00 FF"),
        hex("CC 00 00 00 C3 00 FE FF"),       hex("CC 00 00 00 C4 00 2A 00 00 00"),
        hex("CC 00 00 00 CA 00 00 00 C0 3F"), hex("CC 00 00 00 D0 00 02 00 48 69"),
        hex("CC 00 00 00 D3 00 01 02 03 04"), hex("CC 00 00 00 C5 00 01 02 03 04 05 06 07 08"),
    };
    std::vector<Bytes> requests;
    LoopbackPeer peer([&](PeerConnection& connection) {
        Adapter adapter(connection);
        adapter.register_session();
        for (const Bytes& reply : replies) requests.push_back(adapter.serve(reply));
        connection.wait_closed();
    });
    auto driver = connect_to(peer);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->name(), "enip");
    std::vector<IoAddress> addresses;
    for (std::size_t i = 0; i < replies.size(); ++i) addresses.push_back(at(IoArea::Input, i));
    EXPECT_EQ(driver->read_inputs(addresses),
              (std::vector{PlcValue::boolean(true), PlcValue::byte(255), PlcValue::int_(-2),
                           PlcValue::dint(42), PlcValue::real(1.5f), PlcValue::string("Hi"),
                           PlcValue::dint(0), PlcValue::dint(0)}));
    driver->disconnect();
    peer.join();
    EXPECT_EQ(requests.front(), hex("4C 02 91 02 49 30 01 00"));
}

TEST(EnipIoDriver, WritesConvertEachValueAndStopAtTheFirstFailure) {
    std::vector<Bytes> requests;
    LoopbackPeer peer([&](PeerConnection& connection) {
        Adapter adapter(connection);
        adapter.register_session();
        for (int i = 0; i < 9; ++i) requests.push_back(adapter.serve(hex("CD 00 00 00")));
        connection.wait_closed();
    });
    auto driver = connect_to(peer);
    ASSERT_TRUE(driver);
    const std::vector<IoOutput> outputs{
        {at(IoArea::Output, 3), PlcValue::boolean(true)},
        {at(IoArea::Output, 3), PlcValue::byte(0xFF)},
        {at(IoArea::Output, 3), PlcValue::int_(-2)},
        {at(IoArea::Output, 3), PlcValue::word(0xFFFE)},
        {at(IoArea::Output, 3), PlcValue::dint(1)},
        {at(IoArea::Output, 3), PlcValue::real(1.5f)},
        {at(IoArea::Output, 3), PlcValue::string("Hi")},
        {at(IoArea::Output, 3), PlcValue::time(1500)},
        {at(IoArea::Output, 3), PlcValue::dword(0x01020304)},
        {at(IoArea::Output, 3), PlcValue::array({PlcValue::int_(1)})},
        {at(IoArea::Output, 3), PlcValue::dint(2)},
    };
    EXPECT_EQ(driver->write_outputs(outputs).error().message,
              "ENIP write: Write failed: No CIP type for ARRAY values");
    driver->disconnect();
    peer.join();
    const auto data_of = [](const Bytes& request) {
        return Bytes(request.begin() + 6, request.end());  // after service, path size and "O3"
    };
    ASSERT_EQ(requests.size(), 9u);
    EXPECT_EQ(data_of(requests[0]), hex("C1 00 01 00 FF 00 00 00"));
    EXPECT_EQ(data_of(requests[1]), hex("C2 00 01 00 FF 00 00 00"));
    EXPECT_EQ(data_of(requests[2]), hex("C3 00 01 00 FE FF"));
    EXPECT_EQ(data_of(requests[3]), hex("C3 00 01 00 FE FF"));
    EXPECT_EQ(data_of(requests[4]), hex("C4 00 01 00 01 00 00 00"));
    EXPECT_EQ(data_of(requests[5]), hex("CA 00 01 00 00 00 C0 3F"));
    EXPECT_EQ(data_of(requests[6]), hex("D0 00 01 00 02 00 48 69"));
    EXPECT_EQ(data_of(requests[7]), hex("C4 00 01 00 DC 05 00 00"));
    EXPECT_EQ(data_of(requests[8]), hex("D3 00 01 00 04 03 02 01"));
}

TEST(EnipIoDriver, FailuresCarryTheStepPrefix) {
    LoopbackPeer peer([&](PeerConnection& connection) {
        Adapter adapter(connection);
        adapter.register_session();
        adapter.serve(hex("CC 00 05 00"));
        adapter.serve(hex("CD 00 FF 01 07 21"));
        connection.wait_closed();
    });
    auto driver = connect_to(peer);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->read_inputs(std::vector{at(IoArea::Input, 1)}).error().message,
              "ENIP read: Read failed: CIP Read Tag error: status=0x05, no additional status");
    const std::vector<IoOutput> outputs{{at(IoArea::Output, 1), PlcValue::dint(1)}};
    EXPECT_EQ(
        driver->write_outputs(outputs).error().message,
        "ENIP write: Write failed: CIP Write Tag error: status=0xFF, additional status=0x2107");
}

TEST(EnipIoDriver, StringsTravelWithA16BitCount) {
    const std::vector<Bytes> replies{
        hex("CC 00 00 00 D0 00 05 00 68 65 6C 6C 6F"),
        hex("CC 00 00 00 D0 00 0A 00 61 62 63 64 65 66 67 68 69 6A"),
        hex("CC 00 00 00 D0 00 00 00"),
        hex("CC 00 00 00 D0 00 0A 00 68 65 6C 6C 6F"),
    };
    Bytes written;
    LoopbackPeer peer([&](PeerConnection& connection) {
        Adapter adapter(connection);
        adapter.register_session();
        for (const Bytes& reply : replies) adapter.serve(reply);
        written = adapter.serve(hex("CD 00 00 00"));
        connection.wait_closed();
    });
    auto driver = connect_to(peer);
    ASSERT_TRUE(driver);
    const std::vector addresses{at(IoArea::Input, 1), at(IoArea::Input, 2), at(IoArea::Input, 3)};
    EXPECT_EQ(driver->read_inputs(addresses),
              (std::vector{PlcValue::string("hello"), PlcValue::string("abcdefghij"),
                           PlcValue::string("")}));
    EXPECT_EQ(driver->read_inputs(std::vector{at(IoArea::Input, 4)}).error().message,
              "ENIP read: Read failed: STRING length 10 exceeds the 5 bytes of data");
    const std::vector<IoOutput> outputs{{at(IoArea::Output, 3), PlcValue::string("hello")}};
    EXPECT_TRUE(driver->write_outputs(outputs));
    driver->disconnect();
    peer.join();
    EXPECT_EQ(written, hex("4D 02 91 02 4F 33 D0 00 01 00 05 00 68 65 6C 6C 6F"));
}

TEST(EnipIoDriver, ConnectFailuresNameTheAddress) {
    const std::uint16_t port = test_support::free_port();
    auto refused = create_driver("enip", "127.0.0.1", port, 0, 0, 0, "", "", "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "EtherNet/IP connect: Connection failed: Failed to connect to 127.0.0.1:" +
                  std::to_string(port) + " for EtherNet/IP");
    // Port 0 stands for the EtherNet/IP port.
    auto defaulted = create_driver("enip", "127.0.0.1", 0, 0, 0, 0, "", "", "");
    ASSERT_FALSE(defaulted);
    EXPECT_EQ(defaulted.error().message,
              "EtherNet/IP connect: Connection failed: Failed to connect to 127.0.0.1:44818 for "
              "EtherNet/IP");
}

TEST(EnipIoDriver, WithoutAConnectionNothingIsSent) {
    Bytes after_session;
    LoopbackPeer peer([&](PeerConnection& connection) {
        Adapter adapter(connection);
        adapter.register_session();
        after_session = connection.read(1);
    });
    auto driver = connect_to(peer);
    ASSERT_TRUE(driver);
    EXPECT_TRUE(driver->is_connected());
    EXPECT_EQ(driver->read_inputs({}), std::vector<PlcValue>{});
    driver->disconnect();
    driver->disconnect();
    EXPECT_FALSE(driver->is_connected());
    EXPECT_EQ(driver->read_inputs(std::vector{at(IoArea::Input, 1)}).error().message,
              "EtherNet/IP not connected");
    const std::vector<IoOutput> outputs{{at(IoArea::Output, 1), PlcValue::dint(1)}};
    EXPECT_EQ(driver->write_outputs(outputs).error().message, "EtherNet/IP not connected");
    peer.join();
    EXPECT_EQ(after_session, hex("66"));  // UnRegisterSession, nothing before it
}

}  // namespace
