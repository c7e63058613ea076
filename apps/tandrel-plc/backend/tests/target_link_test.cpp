// The device link: frames both ways, events from a device, every way a link ends, reconnects.

#include "backend_fixture.hpp"
#include "device_emulator.hpp"
#include "tandrel_plc_lib/commands/device_frames.hpp"
#include "tandrel_plc_lib/commands/target_address.hpp"
#include "tandrel_plc_lib/device_link_client.hpp"

#include <boost/asio.hpp>
#include <boost/beast/websocket.hpp>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>
#include <test_support/process_memory.hpp>

#include <cstring>
#include <thread>

using namespace tandrel_plc_lib::commands::target;
using tandrel_test::BackendTest;
using tandrel_test::DeviceEmulator;
using tandrel_test::EventsSince;
using tandrel_test::Frame;
using tandrel_test::Reply;

namespace {

// Dereferences the parse result unchecked, so it is only for literals known to be valid JSON.
json_io::Value json(std::string_view text) {
    return *json_io::parse(text);
}

// Lays out one variable: a two-byte name length, the name, the type byte, the raw value in
// little-endian order and four 0xEE bytes that must not show up in any decoded value. entry("x",
// 3, 9) gives 1 0 'x' 3 9 0 0 0 EE EE EE EE. The high length byte is fixed at 0, so names are
// limited to 255 bytes.
Frame entry(std::string name, std::uint8_t type, std::uint32_t raw) {
    Frame f{static_cast<std::uint8_t>(name.size()), 0};
    for (char c : name) f.push_back(static_cast<std::uint8_t>(c));
    f.push_back(type);
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
    for (int i = 0; i < 4; ++i) f.push_back(0xEE);
    return f;
}

// The count is written as given, low byte first, and not taken from the entries, so that a test
// can announce more or fewer than it sends.
Frame var_update(std::uint16_t count, std::vector<Frame> entries) {
    Frame f{static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
    for (const auto& e : entries) {
        for (std::uint8_t b : e) f.push_back(b);
    }
    return f;
}

// Compares whole records as compact JSON, so a changed key, key order or number format fails the
// test too.
std::string rows(const std::vector<WatchedVar>& vars) {
    return json_io::write_compact(to_json(vars));
}

}  // namespace

TEST(DeviceFrames, VariableUpdatesDecodeByTheirTypes) {
    // Braces make this a frame holding the single byte 3, one short of the two-byte count.
    EXPECT_EQ(parse_var_update(Frame{3}).error(), "VAR_UPDATE too short");
    EXPECT_EQ(rows(*parse_var_update(var_update(0, {}))), "[]");
    struct Case {
        std::uint8_t type;
        std::uint32_t raw;
        const char* record;
    };
    // The raw values carry bits that show how much of the four bytes each type uses. BOOL 0x100
    // has a zero low byte and is still true, BYTE 0x180 keeps only 0x80 = 128, and 0xFFFF is -1 as
    // INT but 65535 as WORD. REAL 0x3DCCCCCD is the float nearest 0.1, which shows its extra
    // digits once widened to double, and 0x7FC00000 is a NaN, which JSON cannot hold and so
    // becomes null. Type 9 has no decoding and gives null with UNKNOWN.
    const Case cases[] = {
        {0, 0x100,
         R"({"name":"v","value":true,"display_value":"TRUE","type_name":"BOOL","quality":"good"})"},
        {1, 0x180,
         R"({"name":"v","value":128,"display_value":"128","type_name":"BYTE","quality":"good"})"},
        {2, 0xFFFF,
         R"({"name":"v","value":-1,"display_value":"-1","type_name":"INT","quality":"good"})"},
        {7, 0xFFFF,
         R"({"name":"v","value":65535,"display_value":"65535","type_name":"WORD","quality":"good"})"},
        {6, 7,
         R"({"name":"v","value":7,"display_value":"7","type_name":"STRING","quality":"good"})"},
        {8, 0xFFFFFFFF,
         R"({"name":"v","value":4294967295,"display_value":"4294967295","type_name":"DWORD","quality":"good"})"},
        {3, 0xFFFFFFFB,
         R"({"name":"v","value":-5,"display_value":"-5","type_name":"DINT","quality":"good"})"},
        {4, 0x40000000,
         R"({"name":"v","value":2.0,"display_value":"2","type_name":"REAL","quality":"good"})"},
        {4, 0x3DCCCCCD,
         R"({"name":"v","value":0.10000000149011612,"display_value":"0.10000000149011612","type_name":"REAL","quality":"good"})"},
        {4, 0x7FC00000,
         R"({"name":"v","value":null,"display_value":"null","type_name":"REAL","quality":"good"})"},
        {9, 1,
         R"({"name":"v","value":null,"display_value":"null","type_name":"UNKNOWN","quality":"good"})"},
    };
    for (const Case& c : cases) {
        auto vars = parse_var_update(var_update(1, {entry("v", c.type, c.raw)}));
        ASSERT_TRUE(vars.has_value());
        EXPECT_EQ(rows(*vars), std::string("[") + c.record + "]") << int(c.type);
    }
    // Short counts, surplus entries, empty names and names that are not UTF-8.
    EXPECT_EQ(parse_var_update(var_update(3, {entry("a", 3, 1), entry("b", 3, 2)}))->size(), 2u);
    // Whichever is smaller wins, the count or the entries present: 3 announced with two sent gave
    // 2 above, and 1 announced with two sent gives 1 here.
    EXPECT_EQ(parse_var_update(var_update(1, {entry("a", 3, 1), entry("b", 3, 2)}))->size(), 1u);
    EXPECT_EQ(parse_var_update(var_update(1, {entry("", 9, 0)}))->front().name, "");
    // 0xFF never occurs in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD, which keeps the
    // name valid in JSON.
    EXPECT_EQ(parse_var_update(var_update(1, {entry("a\xFF", 3, 0)}))->front().name,
              "a\xEF\xBF\xBD");
}

TEST(DeviceFrames, StatusAndErrorReports) {
    // Parentheses make this sixteen zero bytes, one fewer than the complete report below.
    Frame short_status(16, 0);
    EXPECT_EQ(parse_status_msg(short_status).error(), "STATUS too short");
    // State 1, then little-endian words: 10 cycles, 0x05DC = 1500 and 0x09C4 = 2500. The two times
    // come out divided by 1000, as 1.5 and 2.5 ms, and the first of them fills both last_cycle_ms
    // and avg_cycle_ms.
    Frame status{1, 10, 0, 0, 0, 0xDC, 0x05, 0, 0, 0xC4, 0x09, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(json_io::write_compact(
                  tandrel_plc_lib::commands::runtime::to_json(*parse_status_msg(status))),
              R"({"state":"running","cycle_count":10,"last_cycle_ms":1.5,"avg_cycle_ms":1.5,)"
              R"("max_cycle_ms":2.5,"error_message":null,"cycle_history":[]})");
    // A state number without a name still parses; it must not make the whole report fail.
    status[0] = 4;
    EXPECT_EQ(parse_status_msg(status)->state, "unknown");
    EXPECT_EQ(parse_error_msg(Frame{1}).error(), "ERROR too short");
    // Announces ten characters but carries nine. The opposite case, a byte left over after the
    // announced length, is accepted below and the 'x' dropped.
    Frame truncated{10, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    EXPECT_EQ(parse_error_msg(truncated).error(), "ERROR truncated");
    EXPECT_EQ(*parse_error_msg(Frame{2, 0, 'o', 'k', 'x'}), "ok");
}

TEST(DeviceFrames, AddressesAreCheckedBeforeTheyGoIntoAUrl) {
    struct Case {
        const char* address;
        const char* authority;  // nullptr: refused
    };
    // A bare IPv6 address gains brackets, since its colons would otherwise read as the start of a
    // port. Ports must lie in 1 to 65535. The characters '/', '@' and '?' are refused because in a
    // URL they would begin a path, end a user name or begin a query, and so change which host or
    // resource is asked for.
    const Case cases[] = {
        {"10.0.0.5", "10.0.0.5"},
        {"10.0.0.5:8080", "10.0.0.5:8080"},
        {"plc-7.local", "plc-7.local"},
        {"fe80::1", "[fe80::1]"},
        {"[fe80::1]:81", "[fe80::1]:81"},
        {"host/evil", nullptr},
        {"host:0", nullptr},
        {"host:99999", nullptr},
        {"user@host", nullptr},
        {"", nullptr},
        {"host?x", nullptr},
        {"[not-v6]", nullptr},
    };
    for (const Case& c : cases) {
        auto authority = target_authority(c.address);
        if (c.authority) {
            ASSERT_TRUE(authority.has_value()) << c.address;
            EXPECT_EQ(*authority, c.authority);
        } else {
            EXPECT_FALSE(authority.has_value()) << c.address;
        }
    }
}

TEST(DeviceLink, ADeviceThatNeverAnswersTheHandshakeTimesOut) {
    boost::asio::io_context io;
    // Port 0 lets the system choose a free one. The socket listens but nothing calls accept: the
    // kernel still completes the TCP connection from its backlog, so the client gets as far as the
    // WebSocket handshake and waits there.
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
    auto opened = tandrel_plc_lib::open_device_link(
        fmt::format("127.0.0.1:{}", silent.local_endpoint().port()),
        {std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "connection timed out");
}

// A device that floods the link with reports faster than they are taken is held back: its frames
// wait in a bounded queue (and in TCP) instead of piling up in memory, and none is lost.
TEST(DeviceLink, AFloodingDeviceIsHeldBackNotBuffered) {
    namespace websocket = boost::beast::websocket;
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
    // Plays the device on its own thread with blocking calls. Each 64 KiB frame has its type in
    // byte 0 and a running number in bytes 1 to 4, which the reading side uses to spot a gap. The
    // loop ends only when a write fails.
    std::thread device([&] {
        tcp::socket socket(io);
        acceptor.accept(socket);
        websocket::stream<tcp::socket> ws(std::move(socket));
        ws.accept();
        ws.binary(true);
        std::vector<std::uint8_t> frame(64u << 10, 'x');
        frame[0] = ERROR;
        boost::system::error_code ec;
        for (std::uint32_t n = 0; !ec; ++n) {
            std::memcpy(frame.data() + 1, &n, sizeof n);
            ws.write(boost::asio::buffer(frame), ec);
        }
    });
    auto link = tandrel_plc_lib::open_device_link(
        fmt::format("127.0.0.1:{}", acceptor.local_endpoint().port()));
    ASSERT_TRUE(link.has_value()) << link.error();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the device floods, nobody reads
    // The device runs in this same process, so the peak covers both ends of the link. A client
    // that kept everything sent during that second would be expected to pass 128 MiB.
    if (test_support::peak_memory_is_meaningful) {
        EXPECT_LT(test_support::peak_resident_bytes(), std::size_t{128} << 20);
    }

    // 2000 frames of 64 KiB are 125 MiB, far more than a bounded queue holds, so the held-back
    // device has to resume writing as the reader catches up. Consecutive numbers prove that no
    // frame was lost, repeated or reordered.
    for (std::uint32_t n = 0; n < 2000; ++n) {
        auto item = link->reader->next();
        ASSERT_EQ(item.kind, tandrel_plc_lib::DeviceLinkItem::Kind::Binary) << item.error;
        ASSERT_EQ(item.data.size(), std::size_t{64} << 10);
        std::uint32_t number = 0;
        std::memcpy(&number, item.data.data() + 1, sizeof number);
        ASSERT_EQ(number, n);
    }
    // Both halves must go before join(): with the link open and nobody reading, the device thread
    // would stay blocked in its write and never finish.
    link->writer.reset();
    link->reader.reset();  // the link closes, and the device's next write fails
    device.join();
}

// Joins the backend's page with an emulated device of its own for each test. Commands go in
// through page->call(), and what they cause is seen either as frames at the device or as events on
// the page.
class TargetLink : public BackendTest {
  protected:
    json_io::Value ip_args(const std::string& ip) {
        json_io::Value args = json_io::Value::object();
        args.insert("ip", ip);
        return args;
    }
    // Waits for the device's side as well as the reply, so that a test can send from the device
    // straight away. A failed ASSERT leaves only this helper, and the test body carries on after
    // it.
    void connect() {
        auto reply = page->call("target_connect", ip_args(device.address()));
        ASSERT_TRUE(reply.ok) << reply.error();
        ASSERT_TRUE(device.wait_for_link());
    }
    DeviceEmulator device;
};

TEST_F(TargetLink, NothingListeningLeavesTheStateAsItWas) {
    // Relies on nothing listening on loopback port 1, so that the connection is refused.
    auto reply = page->call("target_connect", ip_args("127.0.0.1:1"));
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error().starts_with("WebSocket connection failed: ")) << reply.error();
    EXPECT_EQ(page->call("target_status").value,
              json(R"({"connected":false,"ip":null,"runtime_state":null,"cycle_count":null})"));
    EXPECT_EQ(page->call("target_start", json(R"({"cycleMs":10})")).error(),
              "Not connected to target");
    // An address that fails the check is reported with the same prefix as a failed connection, so
    // the page handles one form of error.
    auto refused = page->call("target_connect", ip_args("host/../x"));
    EXPECT_EQ(refused.error(), "WebSocket connection failed: Invalid target address: host/../x");
}

TEST_F(TargetLink, RunControlAndForceFramesAreByteExact) {
    connect();
    ASSERT_TRUE(page->call("target_start", json(R"({"cycleMs":10})")).ok);
    ASSERT_TRUE(page->call("set_remote_breakpoint", json(R"({"line":300})")).ok);
    ASSERT_TRUE(page->call("clear_remote_breakpoint", json(R"({"line":1})")).ok);
    ASSERT_TRUE(page->call("target_stop").ok);
    ASSERT_TRUE(page->call("target_step").ok);
    ASSERT_TRUE(page->call("force_variable", json(R"({"name":"sp","value":5.0})")).ok);
    ASSERT_TRUE(page->call("force_variable", json(R"({"name":"sp","value":-1})")).ok);
    ASSERT_TRUE(page->call("force_variable", json(R"({"name":"sp","value":true})")).ok);
    ASSERT_TRUE(page->call("unforce_variable", json(R"({"name":"sp"})")).ok);
    // A string has no device type to be sent as, so the command itself fails.
    auto text = page->call("force_variable", json(R"({"name":"sp","value":"on"})"));
    EXPECT_EQ(text.error(), "A device can only be forced with a boolean or a number");
    auto frames = device.frames(9);
    const std::vector<Frame> expected{
        {0x04, 0x0A, 0, 0, 0},
        {0x09, 0x2C, 0x01, 0, 0},
        {0x0A, 1, 0, 0, 0},
        {0x05},
        {0x06},
        {0x02, 2, 0, 's', 'p', 4, 0x00, 0x00, 0xA0, 0x40},
        {0x02, 2, 0, 's', 'p', 3, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x02, 2, 0, 's', 'p', 0, 1, 0, 0, 0},
        {0x03, 2, 0, 's', 'p'},
    };
    EXPECT_EQ(frames, expected);
}

TEST_F(TargetLink, DeviceFramesBecomeEventsAndOthersAreIgnored) {
    connect();
    // Text, an empty frame, an unknown type and a truncated update must neither raise an event nor
    // end the link.
    device.send_text("hello");
    device.send(Frame{});
    device.send(Frame{0x42, 1, 2});
    device.send(Frame{0x01, 1});  // too short: dropped
    device.send(Frame{0x07, 1, 10, 0, 0, 0, 0xDC, 0x05, 0, 0, 0xC4, 0x09, 0, 0, 0, 0, 0, 0});
    device.send(Frame{0x08, 4, 0, 'o', 'o', 'p', 's'});
    Frame update{0x01};
    auto body = var_update(1, {entry("x", 3, 9)});
    for (std::uint8_t b : body) update.push_back(b);
    device.send(update);
    // Events arrive in the order of the frames, so a status event coming first also proves that
    // the four frames before it raised none.
    auto status = page->next_event();
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(status->name, "runtime-state");
    EXPECT_EQ(status->payload.find("cycle_count")->as_unsigned(), 10u);
    auto error = page->next_event();
    EXPECT_EQ(json_io::write_compact(error->payload),
              R"({"error_message":"oops","state":"error"})");
    auto watch = page->next_event();
    EXPECT_EQ(watch->name, "watch-update");
    EXPECT_EQ(
        json_io::write_compact(watch->payload),
        R"([{"name":"x","value":9,"display_value":"9","type_name":"DINT","quality":"good"}])");
}

TEST_F(TargetLink, LiveDeviceStreamsAndShowsForcesInTheNextUpdate) {
    device.set_live(true);
    connect();
    ASSERT_TRUE(page->call("target_start", json(R"({"cycleMs":20})")).ok);
    ASSERT_TRUE(page->call("force_variable", json(R"({"name":"speed","value":99})")).ok);
    bool seen = false;
    // Updates sent before the force took effect still show the old value, and other events come in
    // between, so up to 40 events are searched for the first row with 99.
    for (int i = 0; i < 40 && !seen; ++i) {
        auto event = page->next_event();
        ASSERT_TRUE(event.has_value()) << event.error();
        if (event->name == "watch-update") {
            seen = event->payload.as_array()[0].find("value")->as_unsigned() == 99;
        }
    }
    EXPECT_TRUE(seen);
    ASSERT_TRUE(page->call("target_stop").ok);
}

TEST_F(TargetLink, TheDeviceEndingTheLinkIsReported) {
    // A proper WebSocket close and a bare dropped connection must look the same to the page. The
    // second round also shows that a new link can be opened after one has ended.
    for (bool with_close : {true, false}) {
        connect();
        if (with_close) {
            device.close_link();
        } else {
            device.drop_link();
        }
        auto event = page->next_event();
        ASSERT_TRUE(event.has_value()) << event.error();
        EXPECT_EQ(event->name, "target-disconnected");
        // Doubled braces are fmt's escape for the literal braces of the JSON.
        EXPECT_EQ(event->payload, json(fmt::format(R"({{"ip":"{}"}})", device.address())));
        if (with_close) {
            EXPECT_EQ(page->call("target_start", json(R"({"cycleMs":10})")).error(),
                      "Not connected to target");
            EXPECT_FALSE(page->call("target_status").value.find("connected")->as_bool());
        }
    }
}

TEST_F(TargetLink, DisconnectClosesAndTheReaderReportsOnce) {
    connect();
    Reply reply = page->call("target_disconnect");
    ASSERT_TRUE(reply.ok);
    EventsSince events(*page, reply);
    auto event = events.next();
    ASSERT_TRUE(event.has_value()) << event.error();
    EXPECT_EQ(event->name, "target-disconnected");
    // Both the command and the end of the reader could announce the disconnect; 300 ms without a
    // second event shows that only one of them does.
    EXPECT_FALSE(events.next(std::chrono::milliseconds(300)).has_value());
    EXPECT_EQ(page->call("target_start", json(R"({"cycleMs":10})")).error(),
              "Not connected to target");
}

// Connecting again replaces a link that is still open. When the old link then ends, that must
// neither be reported nor clear the state that now belongs to the new one.
TEST_F(TargetLink, AReconnectKeepsTheNewLinkWhenTheOldOneEnds) {
    DeviceEmulator old_device;
    ASSERT_TRUE(page->call("target_connect", ip_args(old_device.address())).ok);
    ASSERT_TRUE(old_device.wait_for_link());
    connect();
    old_device.drop_link();
    EXPECT_FALSE(page->next_event(std::chrono::milliseconds(500)).has_value());
    ASSERT_TRUE(page->call("target_step").ok);
    // The step arriving at the second device shows that commands follow the new link.
    EXPECT_EQ(device.frames(1).back(), Frame{0x06});
    EXPECT_TRUE(page->call("target_status").value.find("connected")->as_bool());
}
