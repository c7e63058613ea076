/*
 * Checks the MQTT driver against real Mosquitto brokers: the topic an address maps to, the
 * payloads written, the cached values read, and the behaviour once the connection is gone. Most
 * tests share one broker and keep apart through a topic root of their own, while tests that stop a
 * broker, configure it or read its log start a private one. Messages reach the driver's cache in
 * the background, so expected values are polled for and not read once. Writes, in contrast, report
 * their failures directly in the returned result.
 */
#include "shared_broker.hpp"
#include "zq_plc_runtime/io_mqtt.hpp"

#include <gtest/gtest.h>
#include <test_support/loopback.hpp>
#include <zq_plc_types/value_format.hpp>

#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using namespace zq_plc_runtime::io_manager;
using test_support::eventually;
using zq_mqtt_test::inject;
using zq_mqtt_test::MosquittoBroker;
using zq_mqtt_test::SharedBroker;
using zq_mqtt_test::unique_root;
using zq_plc_runtime::io_mqtt::io_to_topic;
using zq_plc_runtime::io_mqtt::MqttIoDriver;
using zq_plc_types::PlcValue;

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so the bare new needs no matching delete.
const auto* const environment = testing::AddGlobalTestEnvironment(new SharedBroker);

IoAddress address(IoArea area, std::size_t index) {
    return {.index = index, .area = area};
}

// The unique root doubles as the client id, because a broker drops an existing session when a
// second client connects with the same id. A failed connect throws, which ends the test at once
// with the driver's message.
std::unique_ptr<MqttIoDriver> connected_driver(std::uint16_t port, const std::string& prefix) {
    auto driver = std::make_unique<MqttIoDriver>("127.0.0.1", port, unique_root(), prefix);
    if (auto result = driver->connect(); !result) throw std::runtime_error(result.error().message);
    return driver;
}

// The fallback is a string because payload parsing gives booleans, integers and reals only, so it
// cannot be mistaken for a value the test expects.
PlcValue read_one(IoDriver& driver, const IoAddress& at) {
    auto values = driver.read_inputs(std::vector{at});
    EXPECT_TRUE(values) << "reads never fail";
    return values && values->size() == 1 ? values->front() : PlcValue::string("no value");
}

// Reads until the address gives `expected` (the cache fills in the background).
void expect_read_becomes(IoDriver& driver, const IoAddress& at, const PlcValue& expected) {
    // Kept outside the lambda so that the failure message can show the value of the last poll.
    PlcValue last;
    bool seen = eventually([&] {
        last = read_one(driver, at);
        return last == expected;
    });
    EXPECT_TRUE(seen) << "expected " << zq_plc_types::debug_string(expected) << ", last read "
                      << zq_plc_types::debug_string(last);
}

TEST(MqttTopics, PrefixAreaAndIndexNameTheTopic) {
    struct Case {
        const char* prefix;
        IoAddress at;
        const char* topic;
    };
    // Trailing slashes are stripped before the area is appended, and a prefix that is empty after
    // that becomes "plc": "a//" gives "a/input/3" and "///" gives "plc/memory/12". A leading slash
    // stays, as in "/x/input/0".
    const Case cases[] = {
        {"factory/line1/", address(IoArea::Output, 7), "factory/line1/output/7"},
        {"factory/line1", address(IoArea::Output, 7), "factory/line1/output/7"},
        {"a//", address(IoArea::Input, 3), "a/input/3"},
        {"", address(IoArea::Memory, 12), "plc/memory/12"},
        {"///", address(IoArea::Memory, 12), "plc/memory/12"},
        {"/x", address(IoArea::Input, 0), "/x/input/0"},
        // Bit and size do not change the topic.
        {"p", {.bit = 3, .index = 5, .area = IoArea::Input, .size = IoSize::Bit}, "p/input/5"},
        {"p", {.index = 5, .area = IoArea::Input, .size = IoSize::DoubleWord}, "p/input/5"},
    };
    for (const Case& c : cases) EXPECT_EQ(io_to_topic(c.prefix, c.at), c.topic) << c.prefix;
}

TEST(MqttIoDriver, WritesPublishValueTextsAtQos1WithoutRetain) {
    const std::string root = unique_root();
    auto driver = connected_driver(SharedBroker::port(), root + "/");
    const std::vector<IoOutput> outputs = {
        {address(IoArea::Output, 7), PlcValue::boolean(false)},
        {address(IoArea::Output, 8), PlcValue::int_(-5)},
        {address(IoArea::Memory, 1), PlcValue::real(2.0f)},
        {address(IoArea::Memory, 2), PlcValue::real(0.1f)},
        {address(IoArea::Input, 3), PlcValue::word(65535)},
        {address(IoArea::Output, 9), PlcValue::string("text")},
        {address(IoArea::Output, 10), PlcValue::time(1500)},
    };
    // The subscriber may not be subscribed yet: write until it has seen a whole round.
    auto sub = zq_mqtt_test::subscriber(SharedBroker::port(), {root + "/#"});
    // Each line is topic, QoS, retain flag and payload in brackets, in the order of the outputs.
    // The string and the time have no payload text, yet they are still published, with an empty
    // payload.
    const std::string expected = fmt::format(
        "{0}/output/7 1 0 [false]\n{0}/output/8 1 0 [-5]\n{0}/memory/1 1 0 [2.000000]\n"
        "{0}/memory/2 1 0 [0.100000]\n{0}/input/3 1 0 [65535]\n{0}/output/9 1 0 []\n"
        "{0}/output/10 1 0 []\n",
        root);
    std::string seen;
    // Each pass publishes the whole list again and then listens for up to 100 ms. The lines are
    // searched for as one block, so a round of which the subscriber missed the start does not
    // count.
    ASSERT_TRUE(eventually([&] {
        EXPECT_TRUE(driver->write_outputs(outputs));
        seen = sub->read_until(
            [&](const std::string& out) { return out.find(expected) != out.npos; }, 100ms);
        return seen.find(expected) != std::string::npos;
    })) << seen;
    // A retained message would be delivered to this late subscriber; the empty result shows that
    // the broker kept none.
    EXPECT_EQ(zq_mqtt_test::retained_message(SharedBroker::port(), root + "/output/7"), "");
}

TEST(MqttIoDriver, ReadsTheLatestPayloadOfEachTopic) {
    const std::string root = unique_root();
    auto driver = connected_driver(SharedBroker::port(), root);
    const IoAddress at = address(IoArea::Input, 4);
    EXPECT_EQ(read_one(*driver, at), PlcValue::dint(0));  // nothing received yet

    inject(SharedBroker::port(), root + "/input/4", "42");
    expect_read_becomes(*driver, at, PlcValue::dint(42));
    // "on" is not a readable value, so it gives 0. It still replaces the 42, as the newest payload
    // counts even when it cannot be parsed.
    inject(SharedBroker::port(), root + "/input/4", "on");
    expect_read_becomes(*driver, at, PlcValue::dint(0));

    // Several addresses in one call, each parsed by its own payload; bit and size do not count.
    inject(SharedBroker::port(), root + "/output/1", " TRUE ");
    inject(SharedBroker::port(), root + "/memory/2", "1e3");
    inject(SharedBroker::port(), root + "/memory/3", "-17");
    // Index 99 never gets a message and shows that an address without a payload yields 0 in its
    // own place, without failing the call or shifting the other results.
    const std::vector<IoAddress> addresses = {
        {.bit = 2, .index = 1, .area = IoArea::Output, .size = IoSize::Bit},
        address(IoArea::Memory, 2),
        address(IoArea::Memory, 3),
        address(IoArea::Memory, 99)};
    const std::vector<PlcValue> expected = {PlcValue::boolean(true), PlcValue::real(1000.0f),
                                            PlcValue::dint(-17), PlcValue::dint(0)};
    std::vector<PlcValue> values;
    // The three messages arrive independently, so the whole vector is polled until all of them are
    // in the cache.
    EXPECT_TRUE(eventually([&] {
        values = driver->read_inputs(addresses).value_or(std::vector<PlcValue>{});
        return values == expected;
    }));
}

TEST(MqttIoDriver, DisconnectIsFinalAndIdempotent) {
    const std::string root = unique_root();
    // Published before the driver exists, so the driver can only see it because the broker retains
    // it and delivers it on subscription.
    inject(SharedBroker::port(), root + "/input/0", "42");
    auto driver = connected_driver(SharedBroker::port(), root);
    EXPECT_TRUE(driver->is_connected());
    expect_read_becomes(*driver, address(IoArea::Input, 0), PlcValue::dint(42));

    driver->disconnect();
    driver->disconnect();
    EXPECT_FALSE(driver->is_connected());
    // The 42 read before is no longer served: after a disconnect a read gives 0 and not the last
    // known value.
    EXPECT_EQ(read_one(*driver, address(IoArea::Input, 0)), PlcValue::dint(0));
    auto written = driver->write_outputs(
        std::vector<IoOutput>{{address(IoArea::Output, 0), PlcValue::dint(1)}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "MQTT not connected");
    EXPECT_EQ(driver->name(), "mqtt");
}

TEST(MqttIoDriver, RefusingBrokerFailsTheConnectWithTheReturnCodeName) {
    // The driver is given no user name or password, so a broker without anonymous access answers
    // its connect with a refusal code. The error text carries the name of that code.
    MosquittoBroker refusing({.allow_anonymous = false});
    MqttIoDriver driver("127.0.0.1", refusing.port(), unique_root(), "");
    auto connected = driver.connect();
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().message,
              "MQTT connect: Connection error: broker refused the connection: NotAuthorized");
    EXPECT_FALSE(driver.is_connected());
}

TEST(MqttIoDriver, LostConnectionReadsZerosAndFailsWrites) {
    MosquittoBroker broker;
    const std::string root = unique_root();
    inject(broker.port(), root + "/input/0", "42");
    auto driver = connected_driver(broker.port(), root);
    expect_read_becomes(*driver, address(IoArea::Input, 0), PlcValue::dint(42));

    broker.stop();  // every reconnect is refused: ten errors in a row
    // The driver does not count as disconnected at the first error, only after its run of failed
    // reconnects, so the state has to be waited for.
    ASSERT_TRUE(eventually([&] { return !driver->is_connected(); }));
    EXPECT_EQ(read_one(*driver, address(IoArea::Input, 0)), PlcValue::dint(0));
    auto written = driver->write_outputs(
        std::vector<IoOutput>{{address(IoArea::Output, 0), PlcValue::dint(1)}});
    ASSERT_FALSE(written);
    // This text differs from the "MQTT not connected" that follows a disconnect() call: here the
    // client still exists, but its event loop has ended.
    EXPECT_EQ(written.error().message, "MQTT publish: the client's event loop has stopped");

    // A broker that is back does not revive the driver.
    broker.start();
    // A new value on the same topic makes a revival visible: a driver that had subscribed again
    // would read 43.
    inject(broker.port(), root + "/input/0", "43");
    EXPECT_FALSE(driver->is_connected());
    EXPECT_EQ(read_one(*driver, address(IoArea::Input, 0)), PlcValue::dint(0));
}

// Connecting works because "+" is legal in a subscription filter. MQTT forbids wildcards in the
// topic of a publish, so the fault shows only when a write builds its topic.
TEST(MqttIoDriver, WildcardInThePrefixFailsEachWrite) {
    auto driver = connected_driver(SharedBroker::port(), unique_root() + "/+");
    auto written = driver->write_outputs(
        std::vector<IoOutput>{{address(IoArea::Output, 0), PlcValue::dint(1)}});
    ASSERT_FALSE(written);
    // unique_root() gives the same text on each call within one test, which is why it can be
    // called again here to build the expected message.
    EXPECT_EQ(written.error().message,
              "MQTT publish: not a valid topic for publishing: " + unique_root() + "/+/output/0");
}

// The broker's log names every client that connects, with its protocol level (p2: MQTT 3.1.1),
// clean-session flag and keep-alive.
bool broker_saw_client(const MosquittoBroker& broker, const std::string& client_id) {
    return eventually([&] {
        std::ostringstream log;
        log << std::ifstream(broker.dir() / "mosquitto.log").rdbuf();
        return log.str().find(" as " + client_id + " (p2, c1, k30)") != std::string::npos;
    });
}

TEST(CreateMqttDriver, ConnectsWithTheProcessClientIdUnlessOneIsGiven) {
    MosquittoBroker broker;
    auto unnamed = create_driver("mqtt", "127.0.0.1", broker.port(), 0, 0, 0, "", "", "");
    ASSERT_TRUE(unnamed) << unnamed.error().message;
    EXPECT_TRUE((*unnamed)->is_connected());
    EXPECT_EQ((*unnamed)->name(), "mqtt");
    // With an empty client id the driver builds one from the process id. Test and driver run in
    // the same process, so getpid() gives the same number here.
    EXPECT_TRUE(broker_saw_client(broker, "tandrel-plc-" + std::to_string(getpid())));

    const std::string given = unique_root();
    auto named = create_driver("mqtt", "127.0.0.1", broker.port(), 0, 0, 0, "", "", given);
    ASSERT_TRUE(named) << named.error().message;
    EXPECT_TRUE(broker_saw_client(broker, given));
}

TEST(CreateMqttDriver, UsesTheTopicPrefix) {
    const std::string root = unique_root();
    inject(SharedBroker::port(), root + "/memory/12", "7");
    // The doubled slash must be stripped for the read to succeed; otherwise the driver would look
    // under a topic other than the one injected above.
    auto driver = create_driver("mqtt", "127.0.0.1", SharedBroker::port(), 0, 0, 0, "", root + "//",
                                unique_root());
    ASSERT_TRUE(driver) << driver.error().message;
    expect_read_becomes(**driver, address(IoArea::Memory, 12), PlcValue::dint(7));
}

TEST(CreateMqttDriver, ConnectFailuresCarryTheConnectPrefix) {
    // Nothing listens on a free port, so the operating system refuses the connection at once.
    auto refused =
        create_driver("mqtt", "127.0.0.1", test_support::free_port(), 0, 0, 0, "", "", "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "MQTT connect: Connection error: Connection refused");
}

}  // namespace
