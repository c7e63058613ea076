/*
 * Exercises create_driver from the outside: which protocol keys it accepts, how its connect errors
 * read, and what state the driver has when it is handed back. Local sockets and an in-process
 * Modbus server stand in for devices, so each case uses a real connection attempt. A driver
 * returned without error is already connected, and the caller reads from it without a further
 * call.
 */
#include "zq_plc_runtime/io_manager.hpp"

#include "modbus_test_server.hpp"

#include <gtest/gtest.h>
#include <test_support/loopback.hpp>

namespace {

using namespace zq_plc_runtime::io_manager;
using test_support::LoopbackSocket;
using zq_modbus::test_peers::ModbusTestServer;

auto create(std::string_view protocol, const std::string& host, std::uint16_t port) {
    return create_driver(protocol, host, port, 1, 0, 1, "", "", "");
}

// Keys match exactly: case and a trailing space count. The listener's port is passed as the
// target, so an attempt to connect before the key is checked would show up as a pending
// connection.
TEST(CreateDriver, KeysOutsideTheTableAreUnknownAndOpenNothing) {
    LoopbackSocket listener;
    const std::pair<const char*, const char*> cases[] = {
        {"MODBUS", "Unknown protocol: MODBUS"},   {"", "Unknown protocol: "},
        {"Modbus", "Unknown protocol: Modbus"},   {"S7", "Unknown protocol: S7"},
        {"modbus ", "Unknown protocol: modbus "}, {"profinet", "Unknown protocol: profinet"},
    };
    for (const auto& [key, message] : cases) {
        auto driver = create(key, "127.0.0.1", listener.port());
        ASSERT_FALSE(driver) << key;
        EXPECT_EQ(driver.error().message, message);
    }
    EXPECT_FALSE(listener.has_pending_connection());
}

TEST(CreateDriver, ModbusConnectFailuresCarryTheConnectPrefix) {
    // A host name is refused because the address has to be a numeric literal; no lookup takes
    // place.
    auto named = create("modbus", "localhost", 502);
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().message,
              "Modbus connect: Invalid config: Invalid address 'localhost:502': invalid socket "
              "address syntax");

    LoopbackSocket refusing(LoopbackSocket::Mode::refusing);
    auto refused = create("modbus", "127.0.0.1", refusing.port());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Modbus connect: Connection failed: Connection refused");
}

TEST(CreateDriver, ModbusComesBackConnected) {
    ModbusTestServer server;
    auto driver = create("modbus", "127.0.0.1", server.port());
    ASSERT_TRUE(driver) << driver.error().message;
    EXPECT_EQ((*driver)->name(), "modbus");
    EXPECT_TRUE((*driver)->is_connected());
    auto values =
        (*driver)->read_inputs(std::vector{IoAddress{.index = 5, .area = IoArea::Memory}});
    ASSERT_TRUE(values);
    // Memory 5 maps to holding register 1005, and the test server fills register n with 1000 + n,
    // hence 2005.
    EXPECT_EQ(values->at(0), zq_plc_types::PlcValue::real(2005));
    (*driver)->disconnect();
    EXPECT_FALSE((*driver)->is_connected());
}

}  // namespace
