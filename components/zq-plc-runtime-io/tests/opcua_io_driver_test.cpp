// The OPC UA driver against a real OPC UA server (see opcua_test_server.hpp for its nodes).
#include "zq_plc_runtime/opcua_io_driver.hpp"

#include "opcua_test_server.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace {

using namespace zq_plc_runtime::io_manager;
using zq_opcua::testing::OpcUaTestServer;
using zq_plc_runtime::io_opcua::OpcUaIoDriver;
using zq_plc_types::PlcValue;

IoAddress memory(std::size_t index) {
    return {.index = index, .area = IoArea::Memory};
}
IoAddress output(std::size_t index) {
    return {.index = index, .area = IoArea::Output};
}

// Goes through create_driver and not the class itself, so the tests cover the connected driver as
// callers get it. The endpoint URL is enough; the host is left empty and the port 0.
std::unique_ptr<IoDriver> connected_driver(const std::string& endpoint_url) {
    auto driver = create_driver("opcua", "", 0, 0, 0, 0, endpoint_url, "", "");
    if (!driver) throw std::runtime_error(driver.error().message);
    return std::move(*driver);
}

struct NodeCase {
    IoAddress address;
    std::string node_id;
    std::string display_name;
};

TEST(OpcUaIoToNode, NamesTheNodeAfterAreaIndexAndBit) {
    // Only an address of size Bit gets the bit number as a third part, and it is written even when
    // it is 0, as in "Input.4.0". The byte address has bit 5 set but still names "Input.2". The
    // display name leaves the bit out in each case, so two bits of one index share it.
    const NodeCase cases[] = {
        {memory(7), "ns=2;s=Memory.7", "Memory_7"},
        {{.bit = 3, .index = 12, .area = IoArea::Output, .size = IoSize::Bit},
         "ns=2;s=Output.12.3",
         "Output_12"},
        {{.index = 4, .area = IoArea::Input, .size = IoSize::Bit}, "ns=2;s=Input.4.0", "Input_4"},
        {{.bit = 5, .index = 2, .area = IoArea::Input, .size = IoSize::Byte},
         "ns=2;s=Input.2",
         "Input_2"},
        {{.index = 0, .area = IoArea::Output, .size = IoSize::DoubleWord},
         "ns=2;s=Output.0",
         "Output_0"},
    };
    for (const auto& c : cases) {
        auto node = OpcUaIoDriver::io_to_node(c.address);
        EXPECT_EQ(node.node_id, c.node_id);
        EXPECT_EQ(node.display_name, c.display_name);
        EXPECT_EQ(node.data_type, "");
    }
}

TEST(OpcUaDefaultEndpoint, WritesHostAndPortWithIpv6InBrackets) {
    // A colon in the host marks an IPv6 address, which needs brackets to keep it apart from the
    // port. A host that already has them is not wrapped a second time.
    const std::tuple<std::string, std::uint16_t, std::string> cases[] = {
        {"10.0.0.5", 4840, "opc.tcp://10.0.0.5:4840/"},
        {"plc.local", 48010, "opc.tcp://plc.local:48010/"},
        {"::1", 4840, "opc.tcp://[::1]:4840/"},
        {"[fe80::1]", 4841, "opc.tcp://[fe80::1]:4841/"},
    };
    for (const auto& [host, port, url] : cases)
        EXPECT_EQ(OpcUaIoDriver::default_endpoint_url(host, port), url);
}

TEST(OpcUaCreateDriver, AnEmptyEndpointIsBuiltFromHostAndPort) {
    auto& server = OpcUaTestServer::instance();
    auto driver = create_driver("opcua", "127.0.0.1", server.port(), 0, 0, 0, "", "", "");
    ASSERT_TRUE(driver) << driver.error().message;
    EXPECT_EQ((*driver)->name(), "opcua");
    EXPECT_TRUE((*driver)->is_connected());
}

TEST(OpcUaCreateDriver, AGivenEndpointIsUsedAndHostAndPortAreIgnored) {
    // Host and port name a target that cannot serve OPC UA, so a successful connect proves that
    // only the endpoint URL was used.
    auto driver = create_driver("opcua", "192.0.2.1", 1, 0, 0, 0,
                                OpcUaTestServer::instance().endpoint_url(), "", "");
    ASSERT_TRUE(driver) << driver.error().message;
    EXPECT_TRUE((*driver)->is_connected());
}

TEST(OpcUaCreateDriver, ConnectFailuresCarryTheClientText) {
    // The URL lacks its closing bracket, so it fails while being parsed and the result does not
    // depend on a server.
    auto driver = create_driver("opcua", "", 0, 0, 0, 0, "opc.tcp://[::1/", "", "");
    ASSERT_FALSE(driver);
    EXPECT_EQ(driver.error().message,
              "OPC-UA connect: Failed to connect: invalid endpoint URL 'opc.tcp://[::1/': "
              "missing ] after the IPv6 address");
}

TEST(OpcUaCreateDriver, AServerThatNeverActivatesASessionTimesOut) {
    // This server accepts the client but does not complete the session, so the call blocks for the
    // whole timeout and the test takes about ten seconds.
    auto driver = create_driver("opcua", "", 0, 0, 0, 0,
                                OpcUaTestServer::instance().stalling_endpoint_url(), "", "");
    ASSERT_FALSE(driver);
    EXPECT_EQ(driver.error().message,
              "OPC-UA connect: Connection timeout after 10s — ensure server is reachable and the "
              "security policy/mode matches an endpoint it offers");
}

// Each test gets a new driver, but the server is one shared instance whose nodes keep what was
// written. A test that depends on the value of a writable node therefore has to write it first.
class OpcUaDriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driver_ = connected_driver(OpcUaTestServer::instance().endpoint_url());
    }

    std::vector<PlcValue> read(const std::vector<IoAddress>& addresses) {
        auto values = driver_->read_inputs(addresses);
        // The message is evaluated only when the check fails, so error() is not called on a result
        // that holds values.
        EXPECT_TRUE(values) << values.error().message;
        return values.value_or(std::vector<PlcValue>{});
    }

    std::unique_ptr<IoDriver> driver_;
};

TEST_F(OpcUaDriverTest, ReadsOneValuePerAddressByTheConversionTable) {
    // Results are matched by position, so each address has to yield exactly one value, whatever
    // its node answers. A bad status, a missing node, a string and a NaN all turn into the integer
    // 0 and do not fail the call, which means a caller cannot tell them from a real 0.
    auto values = read({memory(12),
                        memory(66),
                        memory(10),
                        memory(11),
                        memory(9),
                        memory(13),
                        memory(8),
                        {.bit = 3, .index = 2, .area = IoArea::Input, .size = IoSize::Bit},
                        memory(14),
                        memory(15),
                        memory(17),
                        memory(999)});
    // Integers wider than 32 bits signed wrap around: 5000000000 - 4294967296 = 705032704, and
    // 4000000000 - 4294967296 = -294967296. Float and Double nodes give reals.
    EXPECT_EQ(values, (std::vector<PlcValue>{
                          PlcValue::real(2.5f),        // Double
                          PlcValue::dint(0),           // Bad, no value
                          PlcValue::dint(705032704),   // Int64 5000000000
                          PlcValue::dint(-294967296),  // UInt32 4000000000
                          PlcValue::dint(0),           // String
                          PlcValue::boolean(true),     // Boolean
                          PlcValue::dint(-42),         // Int32
                          PlcValue::boolean(true),     // bit node Input.2.3
                          PlcValue::real(0.1f),        // Float
                          PlcValue::dint(200),         // Byte
                          PlcValue::dint(0),           // Double NaN
                          PlcValue::dint(0),           // no such node
                      }));
    // An empty request is valid and gives an empty list, not an error.
    EXPECT_TRUE(read({}).empty());
}

TEST_F(OpcUaDriverTest, WritesEachNumberAsADouble) {
    // The word is sent as a Double, so it comes back as the real 7.0 and not as an integer.
    const IoOutput outputs[] = {{output(4), PlcValue::word(7)}};
    ASSERT_TRUE(driver_->write_outputs(outputs));
    EXPECT_EQ(read({output(4)}), std::vector{PlcValue::real(7.0f)});

    // All of these numbers are exactly representable as a float, so the way through a Double and
    // back can be compared with ==.
    const std::pair<PlcValue, PlcValue> cases[] = {
        {PlcValue::byte(200), PlcValue::real(200.0f)},
        {PlcValue::int_(-3), PlcValue::real(-3.0f)},
        {PlcValue::dint(-100000), PlcValue::real(-100000.0f)},
        {PlcValue::real(2.5f), PlcValue::real(2.5f)},
    };
    for (const auto& [written, read_back] : cases) {
        const IoOutput pair[] = {{output(4), written}};
        auto result = driver_->write_outputs(pair);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(read({output(4)}), std::vector{read_back});
    }
}

TEST_F(OpcUaDriverTest, AnUncertainAnswerIsSuccessAndABadOneFails) {
    // The node behind Output 5 answers writes with an Uncertain status. Only a Bad status counts
    // as a failure.
    const IoOutput uncertain[] = {{output(5), PlcValue::real(1.5f)}};
    EXPECT_TRUE(driver_->write_outputs(uncertain));
    // Since numbers are always sent as Doubles, a node of an integer type cannot be written
    // through this driver, even when the PLC value is an integer too.
    const IoOutput bad[] = {{memory(8), PlcValue::dint(1)}};  // an Int32 node refuses a Double
    auto result = driver_->write_outputs(bad);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "OPC-UA write: Write rejected: BadTypeMismatch");
}

TEST_F(OpcUaDriverTest, TheFirstRefusedPairEndsTheWrite) {
    // Puts a known value in the node, so that the check at the end can tell an untouched 1.0 from
    // the 9.5 of the second pair.
    const IoOutput before[] = {{output(4), PlcValue::real(1.0f)}};
    ASSERT_TRUE(driver_->write_outputs(before));
    const IoOutput pairs[] = {{memory(8), PlcValue::dint(1)}, {output(4), PlcValue::real(9.5f)}};
    EXPECT_FALSE(driver_->write_outputs(pairs));
    // The pairs are written in order and the first refusal ends the call, so the second one never
    // reaches the server. Pairs before a refused one would already have been written.
    EXPECT_EQ(read({output(4)}), std::vector{PlcValue::real(1.0f)});
}

TEST_F(OpcUaDriverTest, KindsWithoutANumberAreRefusedByTheConversion) {
    // Booleans and dwords are refused along with strings and times, although a byte, word, int or
    // dint is accepted. An infinite real is refused as well, since only finite numbers pass the
    // conversion.
    const PlcValue refused[] = {PlcValue::boolean(true), PlcValue::string("x"), PlcValue::time(5),
                                PlcValue::dword(5),
                                PlcValue::real(std::numeric_limits<float>::infinity())};
    for (const auto& value : refused) {
        const IoOutput pair[] = {{output(4), value}};
        auto result = driver_->write_outputs(pair);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "OPC-UA write: Value conversion failed: expected number");
    }
}

TEST_F(OpcUaDriverTest, AfterDisconnectReadsAndWritesFailAndNothingIsConnected) {
    driver_->disconnect();
    EXPECT_FALSE(driver_->is_connected());
    const IoAddress address = memory(12);
    // Unlike the MQTT and Modbus drivers, which read zeros when disconnected, this one returns an
    // error, so callers have to check the result of a read too.
    EXPECT_EQ(driver_->read_inputs({&address, 1}).error().message, "OPC-UA not connected");
    const IoOutput pair[] = {{output(4), PlcValue::real(1.0f)}};
    EXPECT_EQ(driver_->write_outputs(pair).error().message, "OPC-UA not connected");
    // A second disconnect has to be harmless.
    driver_->disconnect();
    EXPECT_FALSE(driver_->is_connected());
}

TEST(OpcUaConnectionLoss, TheDriverStaysConnectedAndEveryExchangeFails) {
    auto driver = connected_driver(OpcUaTestServer::instance().dropping_endpoint_url());
    // A named variable is needed because read_inputs gets a view of one element through its
    // address and does not own the data.
    const IoAddress dropping = memory(4040);  // the test server closes the connection on it
    auto dropped = driver->read_inputs({&dropping, 1});
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().message, "OPC-UA read: Read failed: BadConnectionClosed");
    // The flag tells whether disconnect() was called and not whether the link still works. After a
    // loss, a caller learns of it only through the errors of its reads and writes.
    EXPECT_TRUE(driver->is_connected());
    const IoOutput pair[] = {{output(4), PlcValue::real(1.0f)}};
    // Output 4 does not itself trigger a drop; the write fails because the connection was already
    // closed by the read before and is not opened again.
    EXPECT_EQ(driver->write_outputs(pair).error().message,
              "OPC-UA write: Write failed: BadConnectionClosed");
}

}  // namespace
