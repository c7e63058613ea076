// The I/O panel's commands through the real transport, against the pymodbus test server (memory
// word N is holding register 1000 + N there, which holds 1000 + its own address) and a mosquitto
// broker of the test's own (memory word N is the topic "{prefix}/memory/N").

#include "backend_fixture.hpp"

#include <json_io/parse.hpp>
#include <json_io/write.hpp>
#include <modbus_test_server.hpp>
#include <mosquitto_broker.hpp>
#include <test_support/loopback.hpp>

#include <string>
#include <unistd.h>
#include <vector>

using tandrel_test::BackendTest;
using test_support::LoopbackSocket;
using zq_modbus::test_peers::ModbusTestServer;
using Lines = std::vector<std::string>;

namespace {

// Dereferences the parse result unchecked, so the text must be valid JSON.
json_io::Value json(std::string_view text) {
    return *json_io::parse(text);
}

// The S7 and EtherNet/IP fields are filled in even for Modbus, so a test can check that they are
// stored. Doubled braces are how fmt writes a literal brace.
json_io::Value modbus_config(std::uint16_t port, std::string_view protocol = "modbus") {
    return json(fmt::format(
        R"({{"config":{{"protocol":"{}","host":"127.0.0.1","port":{},"unit_id":1,"s7_rack":0,)"
        R"("s7_slot":2,"enip_tag_prefix":"Program:Main"}}}})",
        protocol, port));
}

// The whole answer is compared at once, so an extra or missing field fails the test too. No error
// is expected as null, not as an empty string.
json_io::Value status(bool connected, std::string_view protocol, std::string_view host,
                      std::uint16_t port, std::uint8_t unit_id, std::string_view error = {}) {
    json_io::Value out = json_io::Value::object();
    out.insert("connected", connected);
    out.insert("protocol", protocol);
    out.insert("host", host);
    out.insert("port", port);
    out.insert("unit_id", unit_id);
    out.insert("error", error.empty() ? json_io::Value(nullptr) : json_io::Value(error));
    return out;
}

// Builds the answer shared by the read and write tests. A failure carries an empty value and its
// error text, a success a null error.
json_io::Value test_result(bool success, std::uint16_t address, std::string_view value,
                           std::string_view error = {}) {
    json_io::Value out = json_io::Value::object();
    out.insert("success", success);
    out.insert("address", address);
    out.insert("value", value);
    out.insert("error", error.empty() ? json_io::Value(nullptr) : json_io::Value(error));
    return out;
}

// Takes 32 bits so that a test can send 65536, one past what the command accepts.
json_io::Value address_arg(std::uint32_t address) {
    return json(fmt::format(R"({{"address":{}}})", address));
}

// The value is pasted in as bare JSON number text, so 1e12 reaches the command in exactly that
// spelling.
json_io::Value write_args(std::uint32_t address, std::string_view value) {
    return json(fmt::format(R"({{"address":{},"value":{}}})", address, value));
}

}  // namespace

// Sends the panel's commands through the page and looks into the backend's state for what the
// replies do not show. The driver and its configuration are stored separately, so tests check that
// both are cleared. `configure` hands back the reply unchecked, because several tests expect it to
// report a failure.
class IoCommands : public BackendTest {
  protected:
    tandrel_test::Reply configure(std::uint16_t port, std::string_view protocol = "modbus") {
        return page->call("configure_io_driver", modbus_config(port, protocol));
    }
    bool driver_held() { return static_cast<bool>(*backend->state().io.driver->lock()); }
    bool config_stored() { return backend->state().io.config->lock()->has_value(); }
};

// With nothing configured, the status names "modbus" with an empty host and zeros. Disconnecting
// is allowed and gives the same answer. The read and write tests succeed as calls and report the
// missing device inside their result.
TEST_F(IoCommands, NothingConnectedAnswersDefaultsAndRefusesTests) {
    auto reply = page->call("get_io_status");
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value, status(false, "modbus", "", 0, 0));

    reply = page->call("disconnect_io_driver");
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value, status(false, "modbus", "", 0, 0));

    reply = page->call("io_test_read", address_arg(12));
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value, test_result(false, 12, "", "Not connected to any device"));

    reply = page->call("io_test_write", write_args(13, "5"));
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value, test_result(false, 13, "", "Not connected to any device"));

    reply = page->call("get_io_mappings");
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value, json_io::Value::array());
}

TEST_F(IoCommands, ModbusConnectsReadsWritesAndDisconnects) {
    ModbusTestServer server;
    auto reply = configure(server.port());
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value, status(true, "modbus", "127.0.0.1", server.port(), 1));
    EXPECT_TRUE(reply.events_before.empty());

    reply = page->call("get_io_status");
    EXPECT_EQ(reply.value, status(true, "modbus", "127.0.0.1", server.port(), 1));

    // Word 5 is register 1005, which holds 1000 + 1005 = 2005. The value is shown together with
    // its kind, here a REAL.
    reply = page->call("io_test_read", address_arg(5));
    EXPECT_EQ(reply.value, test_result(true, 5, "Real(2005.0)"));
    // Function code 3 reads holding registers, here one register from 1005. Taking the log also
    // empties it, so the next comparison sees only what follows.
    EXPECT_EQ(server.take_log(), (Lines{"check 3 1005 1"}));

    // The answer shows the number asked for; the device receives it cut toward zero.
    reply = page->call("io_test_write", write_args(7, "2.75"));
    EXPECT_EQ(reply.value, test_result(true, 7, "2.75"));
    reply = page->call("io_test_write", write_args(8, "5"));
    EXPECT_EQ(reply.value, test_result(true, 8, "5"));
    reply = page->call("io_test_write", write_args(9, "1e12"));
    EXPECT_EQ(reply.value, test_result(true, 9, "1000000000000"));
    // Function code 6 writes a single register. 2.75 arrives as 2, and 1e12 as 65535, the most a
    // register can hold; cutting it to its low 16 bits would have given 4096.
    EXPECT_EQ(server.take_log(), (Lines{"check 6 1007 1", "set 6 1007 2", "check 6 1008 1",
                                        "set 6 1008 5", "check 6 1009 1", "set 6 1009 65535"}));
    reply = page->call("io_test_read", address_arg(7));
    EXPECT_EQ(reply.value, test_result(true, 7, "Real(2.0)"));

    reply = page->call("disconnect_io_driver");
    // The reply still names the connection that was just closed. After that the configuration is
    // gone, so the status at the end of the test is back to the defaults.
    EXPECT_EQ(reply.value, status(false, "modbus", "127.0.0.1", server.port(), 1));
    EXPECT_FALSE(driver_held());
    EXPECT_FALSE(config_stored());
    reply = page->call("io_test_read", address_arg(5));
    EXPECT_EQ(reply.value, test_result(false, 5, "", "Not connected to any device"));
    reply = page->call("get_io_status");
    EXPECT_EQ(reply.value, status(false, "modbus", "", 0, 0));
}

TEST_F(IoCommands, DriverFailuresAreAnswersNotCallErrors) {
    ModbusTestServer server;
    ASSERT_TRUE(configure(server.port()).ok);
    server.take_log();

    // Memory word 1000 is holding register 2000, which the device refuses.
    auto reply = page->call("io_test_write", write_args(1000, "1"));
    ASSERT_TRUE(reply.ok) << reply.error();
    ASSERT_FALSE(reply.value.find("success")->as_bool());
    EXPECT_EQ(reply.value.find("value")->as_string(), "");
    EXPECT_TRUE(reply.value.find("error")->as_string().starts_with("Modbus write: "))
        << json_io::write_compact(reply.value);

    // The highest address is accepted (its register wraps); one more is refused before the body.
    reply = page->call("io_test_read", address_arg(65535));
    ASSERT_TRUE(reply.ok) << reply.error();
    // Word 65535 would be register 66535, which wraps to 999. Only the echoed address is checked,
    // not whether the device serves that register.
    EXPECT_EQ(reply.value.find("address")->as_unsigned(), 65535u);
    reply = page->call("io_test_read", address_arg(65536));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(),
              "invalid args `address` for command `io_test_read`: invalid value: integer "
              "`65536`, expected u16");
    // A number in quotes is not converted; it is refused while the arguments are read, before the
    // driver is asked.
    reply = page->call("io_test_write", json(R"({"address":1,"value":"5"})"));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(),
              "invalid args `value` for command `io_test_write`: invalid type: string \"5\", "
              "expected f64");
}

TEST_F(IoCommands, AFailedConfigureClearsWhatWasConnected) {
    ModbusTestServer server;
    ASSERT_TRUE(configure(server.port()).ok);

    // Protocol names are matched with their case. The reply repeats the rejected settings with the
    // error, while the backend keeps neither them nor the driver that worked before.
    auto reply = configure(server.port(), "MODBUS");
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value,
              status(false, "MODBUS", "127.0.0.1", server.port(), 1, "Unknown protocol: MODBUS"));
    EXPECT_FALSE(driver_held());
    EXPECT_FALSE(config_stored());

    // Connects again, so that the refused connection below also has a working driver to clear.
    ASSERT_TRUE(configure(server.port()).ok);
    LoopbackSocket refusing(LoopbackSocket::Mode::refusing);
    reply = configure(refusing.port());
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_FALSE(reply.value.find("connected")->as_bool());
    EXPECT_TRUE(reply.value.find("error")->as_string().starts_with("Modbus connect: "))
        << json_io::write_compact(reply.value);
    EXPECT_EQ(reply.value.find("port")->as_unsigned(), refusing.port());
    EXPECT_FALSE(driver_held());
    // The failed attempt was described in its own reply only; a later status query shows the
    // defaults.
    EXPECT_EQ(page->call("get_io_status").value, status(false, "modbus", "", 0, 0));
}

TEST_F(IoCommands, ASecondConfigureReplacesTheFirstDriver) {
    ModbusTestServer first;
    ModbusTestServer second;
    ASSERT_TRUE(configure(first.port()).ok);
    auto reply = configure(second.port());
    EXPECT_EQ(reply.value, status(true, "modbus", "127.0.0.1", second.port(), 1));

    reply = page->call("io_test_read", address_arg(3));
    EXPECT_EQ(reply.value, test_result(true, 3, "Real(2003.0)"));
    // Nothing reached the first server, so the read went through the new driver alone, and
    // connecting by itself sends no register request.
    EXPECT_TRUE(first.take_log().empty());
    EXPECT_EQ(second.take_log(), (Lines{"check 3 1003 1"}));

    // The whole configuration is kept, including what no driver uses.
    auto stored = *backend->state().io.config->lock();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->enip_tag_prefix, "Program:Main");
    EXPECT_EQ(stored->s7_slot, 2);
}

TEST_F(IoCommands, ConfigureArgumentErrorsFailTheCall) {
    // Settings that cannot be read fail the call itself, unlike a device that cannot be reached.
    // The first case lacks a required field; in the second, 300 does not fit the 8-bit unit id.
    auto reply = page->call("configure_io_driver",
                            json(R"({"config":{"protocol":"modbus","host":"127.0.0.1"}})"));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(),
              "invalid args `config` for command `configure_io_driver`: missing field `port`");
    reply = page->call(
        "configure_io_driver",
        json(R"({"config":{"protocol":"modbus","host":"127.0.0.1","port":502,"unit_id":300}})"));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(),
              "invalid args `config` for command `configure_io_driver`: invalid value: integer "
              "`300`, expected u8");
}

TEST_F(IoCommands, MqttWritesThroughTheBrokerAndReadsWhatItHolds) {
    zq_mqtt_test::MosquittoBroker broker;
    // The process id keeps the topics and the client id of test programs running at the same time
    // apart.
    const std::string root = fmt::format("iochat-{}", ::getpid());
    // The prefix ends in a slash here, yet word 9 is expected under root + "/memory/9", so the
    // driver must not add a second one. The unit id is left out and shows up as 0 in the status.
    auto config = json(fmt::format(
        R"({{"config":{{"protocol":"mqtt","host":"127.0.0.1","port":{},"mqtt_topic_prefix":"{}/",)"
        R"("mqtt_client_id":"{}"}}}})",
        broker.port(), root, root));
    auto reply = page->call("configure_io_driver", config);
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value, status(true, "mqtt", "127.0.0.1", broker.port(), 0));
    EXPECT_EQ(page->call("get_io_status").value,
              status(true, "mqtt", "127.0.0.1", broker.port(), 0));

    // The written number travels cut to a DINT and comes back through the driver's subscription.
    reply = page->call("io_test_write", write_args(4, "2.75"));
    EXPECT_EQ(reply.value, test_result(true, 4, "2.75"));
    // The value returns through the broker at some later moment, so the read is repeated until it
    // matches. It shows as a DINT, unlike Modbus, where register values show as REAL.
    EXPECT_TRUE(test_support::eventually([&] {
        return page->call("io_test_read", address_arg(4)).value == test_result(true, 4, "Dint(2)");
    }));
    // Published from outside the driver, to show that reads also see other clients' messages. Text
    // with a fraction is read as a REAL.
    zq_mqtt_test::inject(broker.port(), root + "/memory/9", "41.5");
    EXPECT_TRUE(test_support::eventually([&] {
        return page->call("io_test_read", address_arg(9)).value ==
               test_result(true, 9, "Real(41.5)");
    }));

    reply = page->call("disconnect_io_driver");
    // As with Modbus, the reply names the closed connection while the driver itself is already
    // released.
    EXPECT_EQ(reply.value, status(false, "mqtt", "127.0.0.1", broker.port(), 0));
    EXPECT_FALSE(driver_held());
}
