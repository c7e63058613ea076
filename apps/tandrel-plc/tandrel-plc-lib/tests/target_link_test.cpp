// The device link: frames both ways, events from a device, every way a link ends, reconnects.

#include "backend_fixture.hpp"
#include "device_emulator.hpp"
#include "tandrel_plc_lib/commands/target_address.hpp"
#include "tandrel_plc_lib/device_link.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <fmt/format.h>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>
#include <test_support/process_memory.hpp>

#include <atomic>
#include <thread>

using namespace tandrel_plc_lib::commands::target;
using tandrel_test::BackendTest;
using tandrel_test::DeviceEmulator;
using tandrel_test::EventsSince;
using tandrel_test::Frame;
using tandrel_test::PageClient;
using tandrel_test::Reply;
using tandrel_test::token_of;

namespace {

// The parse result is dereferenced unchecked, so pass only valid JSON.
json_io::Value json(std::string_view text) {
    return *json_io::parse(text);
}

}  // namespace

// A device's status report reaches the interface as the record of a local run's state.
TEST(DeviceStatus, IsTheRunTimeStateOfALocalRun) {
    // The device reports a single cycle time, 1.5, which fills both the last and the average. What
    // a device does not report stays empty: no error message and no cycle history.
    const device_link::DeviceStatus status{"running", 10, 1.5, 2.5};
    EXPECT_EQ(json_io::write_compact(tandrel_plc_lib::commands::runtime::to_json(
                  tandrel_plc_lib::runtime_state_of(status))),
              R"({"state":"running","cycle_count":10,"last_cycle_ms":1.5,"avg_cycle_ms":1.5,)"
              R"("max_cycle_ms":2.5,"error_message":null,"cycle_history":[]})");
}

// Runs target_authority over accepted and refused addresses. An accepted one comes back in the
// form that can stand between the scheme and the path of a URL.
TEST(TargetAddress, IsCheckedBeforeItGoesIntoAUrl) {
    struct Case {
        const char* address;
        const char* authority;  // nullptr: refused
    };
    // A bare IPv6 address gains brackets, since its colons would otherwise read as the start of a
    // port. Ports 0 and 99999 lie outside 1 to 65535. A slash, "@" or "?" would move part of the
    // text into the path, user or query of the URL.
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

class TargetLink : public BackendTest {
  protected:
    json_io::Value ip_args(const std::string& ip) {
        json_io::Value args = json_io::Value::object();
        args.insert("ip", ip);
        return args;
    }
    // Waits for the device's side of the link as well as the page's reply, so a test can send from
    // the device straight afterwards.
    void connect() {
        auto reply = page->call("target_connect", ip_args(device.address()));
        ASSERT_TRUE(reply.ok) << reply.error();
        ASSERT_TRUE(device.wait_for_link());
    }
    // Each test gets its own emulator, so frames(n) counts from the start of that test.
    DeviceEmulator device;
};

TEST_F(TargetLink, NothingListeningLeavesTheStateAsItWas) {
    auto reply = page->call("target_connect", ip_args("127.0.0.1:1"));
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error().starts_with("WebSocket connection failed: ")) << reply.error();
    EXPECT_EQ(page->call("target_status").value,
              json(R"({"connected":false,"ip":null,"runtime_state":null,"cycle_count":null})"));
    EXPECT_EQ(page->call("target_start", json(R"({"cycleMs":10})")).error(),
              "Not connected to target");
    // A malformed address carries the same prefix as a failed connection, so the page sees one
    // kind of error for both.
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
    // The JSON value picks the type byte: 5.0 goes out as type 4 with the float bits 0x40A00000,
    // -1 as type 3 with 0xFFFFFFFF, and true as type 0 with 1. Each value fills four bytes, lowest
    // first.
    ASSERT_TRUE(page->call("force_variable", json(R"({"name":"sp","value":5.0})")).ok);
    ASSERT_TRUE(page->call("force_variable", json(R"({"name":"sp","value":-1})")).ok);
    ASSERT_TRUE(page->call("force_variable", json(R"({"name":"sp","value":true})")).ok);
    ASSERT_TRUE(page->call("unforce_variable", json(R"({"name":"sp"})")).ok);
    // Refused before anything is sent, which is why nine frames are expected for ten commands.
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
    // None of the messages up to the short one may produce an event. The first event read below
    // must already be the status report, which proves it.
    device.send_text("hello");
    device.send(Frame{});
    device.send(Frame{0x42, 1, 2});
    device.send(Frame{0x01, 1});  // too short: dropped
    // After the command and state bytes come four 32-bit numbers, lowest byte first: cycle count
    // 10, then 1500 (0x05DC), 2500 (0x09C4) and 0.
    device.send(Frame{0x07, 1, 10, 0, 0, 0, 0xDC, 0x05, 0, 0, 0xC4, 0x09, 0, 0, 0, 0, 0, 0});
    device.send(Frame{0x08, 4, 0, 'o', 'o', 'p', 's'});
    // One DINT "x" = 9: the count, the name's length and text, the type, the value, four more.
    device.send(Frame{0x01, 1, 0, 1, 0, 'x', 3, 9, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE});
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

// A device that floods status reports while one page never reads: the state events waiting for
// each page are coalesced, so the program's memory stays bounded, a second page's commands keep
// answering, and it sees the newest state.
TEST_F(TargetLink, AFloodOfStatusReportsKeepsMemoryBoundedAndOtherPagesAnswered) {
    connect();
    // Taken once the link is up, so the difference checked at the end covers only growth during
    // the flood.
    const std::size_t before = test_support::peak_resident_bytes();
    auto reader = PageClient::connect(backend->port(), token_of(backend->page_url()));
    ASSERT_TRUE(reader.has_value()) << reader.error();
    // A page that never reads: a bare socket that completed the handshake.
    boost::asio::io_context io;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> silent(io);
    silent.next_layer().connect({boost::asio::ip::address_v4::loopback(), backend->port()});
    const std::string origin = fmt::format("http://127.0.0.1:{}", backend->port());
    // The decorator runs on the handshake request and adds an Origin equal to the backend's own
    // address, as a browser showing the page would.
    silent.set_option(boost::beast::websocket::stream_base::decorator(
        [origin](boost::beast::websocket::request_type& request) {
            request.set(boost::beast::http::field::origin, origin);
        }));
    silent.handshake(fmt::format("127.0.0.1:{}", backend->port()),
                     "/ipc?token=" + token_of(backend->page_url()));

    // Each report is 18 bytes and carries its own cycle number, so the newest is recognised by
    // cycle_count == 300000.
    constexpr std::uint32_t reports = 300000;
    std::thread flood([&] {
        for (std::uint32_t cycle = 1; cycle <= reports; ++cycle) {
            Frame status{0x07, 1};
            // Writes the four numbers lowest byte first; 1500 becomes DC 05 00 00.
            for (std::uint32_t v : {cycle, 1500u, 2500u, 0u}) {
                for (int i = 0; i < 4; ++i)
                    status.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            }
            device.send(status);
        }
    });
    std::atomic<bool> flooding = true;
    // Joins the sender on a thread of its own, so the main thread can keep calling commands and
    // just watch the flag. The flag falls only after the last report has been handed to the
    // device.
    std::thread flood_end([&] {
        flood.join();
        flooding = false;
    });
    // Every round needs an answer while reports pour in. Taking the events each time makes this
    // the page that keeps up, in contrast to the silent one.
    do {
        auto reply = (*reader)->call("get_target_kind");
        ASSERT_TRUE(reply.ok) << reply.error();
        (void)(*reader)->take_events();
    } while (flooding);
    flood_end.join();
    // The newest state reaches the reading page.
    for (;;) {
        // Older states may still be queued or may have been merged away, so events are skipped
        // until the last cycle number shows up.
        auto event = (*reader)->next_event();
        ASSERT_TRUE(event.has_value()) << event.error();
        if (event->name == "runtime-state" &&
            event->payload.find("cycle_count")->as_unsigned() == reports) {
            break;
        }
    }
    // Under the sanitizers the peak includes their own quarantine; the pages' answers still count.
    if (test_support::peak_memory_is_meaningful) {
        // The limit is 200 MiB of growth; the message shifts by 20 to show the same figure in MiB.
        EXPECT_LT(test_support::peak_resident_bytes() - before, std::size_t{200} << 20)
            << ((test_support::peak_resident_bytes() - before) >> 20) << " MiB";
    }
}

TEST_F(TargetLink, LiveDeviceStreamsAndShowsForcesInTheNextUpdate) {
    device.set_live(true);
    connect();
    ASSERT_TRUE(page->call("target_start", json(R"({"cycleMs":20})")).ok);
    ASSERT_TRUE(page->call("force_variable", json(R"({"name":"speed","value":99})")).ok);
    bool seen = false;
    // Updates queued before the force still show the old value, so up to 40 events are looked
    // through. The forced variable is expected in the first row.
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
    // Runs once with a proper close and once with the connection simply dropped; both must give
    // the same event. The second round also shows that a new link can be made after the first has
    // ended.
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
        // The doubled braces are fmt's escape for single ones, giving {"ip":"<address>"}.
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
    // The event may come before or after the reply to the command, so the reply is handed over
    // along with the page.
    EventsSince events(*page, reply);
    auto event = events.next();
    ASSERT_TRUE(event.has_value()) << event.error();
    EXPECT_EQ(event->name, "target-disconnected");
    // Silence for 300 ms shows that the requested close and the end of the reader do not each
    // report.
    EXPECT_FALSE(events.next(std::chrono::milliseconds(300)).has_value());
    EXPECT_EQ(page->call("target_start", json(R"({"cycleMs":10})")).error(),
              "Not connected to target");
}

TEST_F(TargetLink, AReconnectKeepsTheNewLinkWhenTheOldOneEnds) {
    // A second emulator beside the fixture's own, so the two links have different addresses and
    // their frames can be told apart.
    DeviceEmulator old_device;
    ASSERT_TRUE(page->call("target_connect", ip_args(old_device.address())).ok);
    ASSERT_TRUE(old_device.wait_for_link());
    connect();
    old_device.drop_link();
    // Neither replacing the old link nor its later drop may reach the page as
    // "target-disconnected", since the page is still connected to the new device.
    EXPECT_FALSE(page->next_event(std::chrono::milliseconds(500)).has_value());
    ASSERT_TRUE(page->call("target_step").ok);
    // The step frame arriving at the new device shows that the old link's end did not clear the
    // current one.
    EXPECT_EQ(device.frames(1).back(), Frame{0x06});
    EXPECT_TRUE(page->call("target_status").value.find("connected")->as_bool());
}
