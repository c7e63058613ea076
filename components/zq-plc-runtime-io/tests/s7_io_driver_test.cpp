/*
 * Checks the S7 driver from both ends of a loopback connection: what it returns to its caller and
 * which bytes it puts on the wire. In the tests that connect, a scripted peer plays the PLC, with
 * a callback that answers the session setup and then the jobs it expects, while the test body
 * drives the driver through `create_driver`. Bytes captured by a callback are compared only after
 * `peer.join()`, because the callback fills those locals while the test body runs.
 */
#include "fake_plc.hpp"

#include <gtest/gtest.h>
#include <zq_plc_runtime/io_manager.hpp>
#include <zq_plc_runtime/s7_io_driver.hpp>

namespace {

using namespace s7_testing;
using test_support::LoopbackPeer;
using zq_plc_runtime::io_manager::create_driver;
using zq_plc_runtime::io_manager::IoAddress;
using zq_plc_runtime::io_manager::IoArea;
using zq_plc_runtime::io_manager::IoDriver;
using zq_plc_runtime::io_manager::IoOutput;
using zq_plc_runtime::io_manager::IoSize;
using zq_plc_runtime::io_s7::S7IoDriver;
using zq_plc_types::PlcValue;
using zq_s7::types::S7Area;
using zq_s7::types::S7DataType;

// The index is a byte offset, not a count of words: on the wire this address becomes bit 5 * 8 =
// 40 (0x28).
const IoAddress marker_word5{.index = 5, .area = IoArea::Memory, .size = IoSize::Word};
const IoAddress input_bit2_3{.bit = 3, .index = 2, .area = IoArea::Input, .size = IoSize::Bit};

// A failed connect is recorded here but can't end the test, since gtest's ASSERT macros need a
// function returning void. Callers therefore get nullptr and must assert on it before use.
// `driver.error()` is evaluated only when the expectation fails, so it is never asked of a result
// that holds a driver.
std::unique_ptr<IoDriver> connect_to(const LoopbackPeer& peer) {
    auto driver = create_driver("s7", "127.0.0.1", peer.port(), 0, 0, 1, "", "", "");
    EXPECT_TRUE(driver) << driver.error().message;
    return driver ? std::move(*driver) : nullptr;
}

// Needs no connection, as `io_to_tag` is a static mapping. The start is held in 16 bits, so an
// index beyond 65535 wraps: 70000 - 65536 = 4464.
TEST(S7IoDriver, AddressesMapToItems) {
    struct Case {
        IoAddress address;
        S7Area area;
        S7DataType type;
        std::uint16_t start;
        std::uint8_t bit;
    };
    for (const Case& c : {
             Case{marker_word5, S7Area::Markers, S7DataType::Word, 5, 0},
             Case{input_bit2_3, S7Area::Inputs, S7DataType::Bit, 2, 3},
             Case{{.index = 7, .area = IoArea::Output, .size = IoSize::Byte},
                  S7Area::Outputs,
                  S7DataType::Byte,
                  7,
                  0},
             Case{{.index = 70000, .area = IoArea::Output, .size = IoSize::DoubleWord},
                  S7Area::Outputs,
                  S7DataType::Dint,
                  4464,
                  0},
         }) {
        // Besides the four fields that vary, every mapped tag asks for one element, uses data
        // block 0 and has no name.
        const auto tag = S7IoDriver::io_to_tag(c.address);
        EXPECT_EQ(tag.area, c.area);
        EXPECT_EQ(tag.data_type, c.type);
        EXPECT_EQ(tag.start, c.start);
        EXPECT_EQ(tag.bit, c.bit);
        EXPECT_EQ(tag.count, 1);
        EXPECT_EQ(tag.db_number, 0);
        EXPECT_FALSE(tag.name);
    }
}

TEST(S7IoDriver, ReadsAllAddressesInOneExchange) {
    Bytes job;
    LoopbackPeer peer([&](test_support::PeerConnection& plc) {
        accept_session(plc);
        job = read_job(plc);
        // Three items follow the 04 03 parameter. FF marks success: 04 00 10 announces 16 bits,
        // here 12 34, and 03 00 01 a single bit, 01, followed by a fill byte so that the next item
        // starts on an even offset. The last item carries the error code 0A and no data.
        send_pdu(plc, ack_data(pdu_ref_of(job), hex("04 03"),
                               hex("FF 04 00 10 12 34 FF 03 00 01 01 00 0A 00 00 00")));
        plc.wait_closed();
    });
    auto driver = connect_to(peer);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->name(), "s7");
    EXPECT_TRUE(driver->is_connected());
    const IoAddress missing{.index = 900, .area = IoArea::Memory, .size = IoSize::Word};
    // Values come back in request order. The item the PLC rejects doesn't fail the read; it yields
    // a zero byte value, although a word was asked for.
    EXPECT_EQ(driver->read_inputs(std::vector{marker_word5, input_bit2_3, missing}),
              (std::vector{PlcValue::word(0x1234), PlcValue::boolean(true), PlcValue::byte(0)}));
    driver->disconnect();
    peer.join();
    EXPECT_EQ(pdu_ref_of(job), 2);
    // The job's parameters start after its 10-byte header: 2 bytes of function and item count,
    // then 12 per item, so 10 + 2 + 24 = 36. Each item ends in a bit address: 0x28 is 5 * 8, and
    // 0x13 is 2 * 8 + 3 = 19. The third item lies past the compared range.
    EXPECT_EQ(Bytes(job.begin() + 10, job.begin() + 36),
              hex("04 03 12 0A 10 04 00 01 00 00 83 00 00 28 12 0A 10 01 00 01 00 00 81 00 00 13"));
}

// Three words are requested, but the reply announces two items and breaks off inside the second.
// The broken item reads as a zero byte value and the third gets no entry, so callers can't assume
// one value per address.
TEST(S7IoDriver, ReplyCutShortGivesFewerValues) {
    LoopbackPeer peer([&](test_support::PeerConnection& plc) {
        accept_session(plc);
        const Bytes job = read_job(plc);
        send_pdu(plc, ack_data(pdu_ref_of(job), hex("04 02"), hex("FF 04 00 10 00 07 FF 04 00")));
        plc.wait_closed();
    });
    auto driver = connect_to(peer);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->read_inputs(std::vector{marker_word5, marker_word5, marker_word5}),
              (std::vector{PlcValue::word(7), PlcValue::byte(0)}));
}

TEST(S7IoDriver, WritesOneExchangePerPairUntilTheFirstFailure) {
    std::vector<Bytes> data_items;
    LoopbackPeer peer([&](test_support::PeerConnection& plc) {
        accept_session(plc);
        // Four replies for five outputs: the fourth code, 0A, is the failure, so the fifth output
        // must never be sent.
        for (const char* code : {"FF", "FF", "FF", "0A"}) {
            const Bytes job = read_job(plc);
            // The data item starts at 24: 10 bytes of header, 2 of function and count, 12 of item
            // address.
            data_items.emplace_back(job.begin() + 24, job.end());
            send_pdu(plc, ack_data(pdu_ref_of(job), hex("05 01"), hex(code)));
        }
        plc.wait_closed();
    });
    auto driver = connect_to(peer);
    ASSERT_TRUE(driver);
    const IoAddress output_bit{.bit = 4, .index = 0, .area = IoArea::Output, .size = IoSize::Bit};
    const std::vector<IoOutput> outputs{
        {output_bit, PlcValue::boolean(true)}, {marker_word5, PlcValue::int_(-1)},
        {marker_word5, PlcValue::dint(9)},     {marker_word5, PlcValue::word(9)},
        {marker_word5, PlcValue::word(10)},
    };
    EXPECT_EQ(driver->write_outputs(outputs).error().message,
              "S7 write: Write failed: S7 Write Var item error: 0x0A");
    // Closing the connection lets the callback's `wait_closed` return, so the join that follows
    // can finish.
    driver->disconnect();
    peer.join();
    EXPECT_EQ(data_items, (std::vector<Bytes>{hex("00 03 00 01 01"), hex("00 04 00 10 FF FF"),
                                              hex("00 04 00 10 00 09"), hex("00 04 00 10 00 09")}));
}

// Every area and size: the data item holds exactly the item's bytes, whatever kind of value the
// program or the test command hands over, and a value the item cannot hold is refused before
// anything is sent.
TEST(S7IoDriver, WritesExactlyTheItemsSizeAndRefusesValuesThatDoNotFit) {
    struct Case {
        IoAddress address;
        PlcValue value;
        const char* data_item;  // or the refusal
    };
    const auto at = [](IoArea area, IoSize size, std::size_t index,
                       std::optional<std::uint8_t> bit = {}) {
        return IoAddress{.bit = bit, .index = index, .area = area, .size = size};
    };
    // Integers fit when either the signed or the unsigned reading of the item holds them: a word
    // takes -2 and 65535 but refuses -32769 and 70000. A bit takes 1 but not 2. A real goes into a
    // double word as its IEEE 754 bytes (1.5 is 3F C0 00 00) and is refused by a word, while a
    // time is refused even by a double word.
    const Case cases[] = {
        {at(IoArea::Memory, IoSize::Word, 20), PlcValue::dint(0x1234), "00 04 00 10 12 34"},
        {at(IoArea::Memory, IoSize::Word, 20), PlcValue::dint(-2), "00 04 00 10 FF FE"},
        {at(IoArea::Memory, IoSize::Word, 20), PlcValue::dint(65535), "00 04 00 10 FF FF"},
        {at(IoArea::Output, IoSize::Byte, 3), PlcValue::dint(200), "00 04 00 08 C8"},
        {at(IoArea::Input, IoSize::Byte, 3), PlcValue::int_(-1), "00 04 00 08 FF"},
        {at(IoArea::Output, IoSize::Bit, 1, 7), PlcValue::dint(1), "00 03 00 01 01"},
        {at(IoArea::Memory, IoSize::Bit, 1, 0), PlcValue::boolean(false), "00 03 00 01 00"},
        {at(IoArea::Input, IoSize::DoubleWord, 8), PlcValue::word(7), "00 04 00 20 00 00 00 07"},
        {at(IoArea::Memory, IoSize::DoubleWord, 8), PlcValue::real(1.5f),
         "00 04 00 20 3F C0 00 00"},
        {at(IoArea::Memory, IoSize::Word, 20), PlcValue::dint(70000),
         "S7 write: Dint(70000) does not fit MW20"},
        {at(IoArea::Memory, IoSize::Word, 20), PlcValue::dint(-32769),
         "S7 write: Dint(-32769) does not fit MW20"},
        {at(IoArea::Output, IoSize::Byte, 3), PlcValue::dint(256),
         "S7 write: Dint(256) does not fit QB3"},
        {at(IoArea::Output, IoSize::Bit, 1, 7), PlcValue::dint(2),
         "S7 write: Dint(2) does not fit QX1.7"},
        {at(IoArea::Memory, IoSize::Word, 20), PlcValue::real(1.5f),
         "S7 write: Real(1.5) does not fit MW20"},
        {at(IoArea::Memory, IoSize::DoubleWord, 8), PlcValue::time(1500),
         "S7 write: Time(1500) does not fit MD8"},
    };
    for (const Case& c : cases) {
        // The expected text itself selects the branch, so each refusal in the table has to begin
        // with "S7 write".
        const bool refused = std::string_view(c.data_item).starts_with("S7 write");
        Bytes data_item;
        LoopbackPeer peer([&](test_support::PeerConnection& plc) {
            accept_session(plc);
            // No job is read for a refused value; the peer just waits for the connection to close.
            if (refused) {
                plc.wait_closed();
                return;
            }
            const Bytes job = read_job(plc);
            data_item.assign(job.begin() + 24, job.end());
            send_pdu(plc, ack_data(pdu_ref_of(job), hex("05 01"), hex("FF")));
            plc.wait_closed();
        });
        auto driver = connect_to(peer);
        ASSERT_TRUE(driver);
        auto written = driver->write_outputs(std::vector{IoOutput{c.address, c.value}});
        driver->disconnect();
        peer.join();
        if (refused) {
            EXPECT_EQ(written.error().message, c.data_item);
        } else {
            EXPECT_TRUE(written) << written.error().message;
            EXPECT_EQ(data_item, hex(c.data_item)) << c.data_item;
        }
    }
}

TEST(S7IoDriver, FailuresCarryTheStepPrefix) {
    LoopbackPeer peer([&](test_support::PeerConnection& plc) {
        accept_session(plc);
        const Bytes job = read_job(plc);
        Bytes reply = ack_data(pdu_ref_of(job), hex("04 01"), hex("FF 04 00 10 00 07"));
        // Byte 10 is the error class in the reply's header, which is two bytes longer than a
        // job's. It becomes the high byte of the reported 0x8500, and the error wins over the
        // valid item holding 7.
        reply[10] = 0x85;
        send_pdu(plc, reply);
        plc.wait_closed();
    });
    auto driver = connect_to(peer);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->read_inputs(std::vector{marker_word5}).error().message,
              "S7 read: Read failed: S7 Read Var error: 0x8500");
}

TEST(S7IoDriver, ConnectRefusedByThePlc) {
    LoopbackPeer peer([](test_support::PeerConnection& plc) {
        read_frame(plc);
        // A disconnect request (80) arrives where a connection confirm is expected. The error
        // quotes the first six bytes after the 4-byte TPKT header.
        plc.send(hex("03 00 00 0B 06 80 00 01 00 02 00"));
    });
    // `connect_to` would record a failure here, so the driver is created directly.
    auto driver = create_driver("s7", "127.0.0.1", peer.port(), 0, 0, 1, "", "", "");
    ASSERT_FALSE(driver);
    EXPECT_EQ(driver.error().message,
              "S7 connect: Connection failed: Expected COTP CC, got: [06, 80, 00, 01, 00, 02]");
}

TEST(S7IoDriver, WithoutAConnectionNothingIsSent) {
    Bytes after_session;
    LoopbackPeer peer([&](test_support::PeerConnection& plc) {
        accept_session(plc);
        // Captures a byte the driver might send after the setup. It stays empty only if the empty
        // read, the repeated disconnect and both refused calls send nothing.
        after_session = plc.read(1);
    });
    auto driver = connect_to(peer);
    ASSERT_TRUE(driver);
    EXPECT_EQ(driver->read_inputs({}), std::vector<PlcValue>{});
    driver->disconnect();
    driver->disconnect();
    EXPECT_FALSE(driver->is_connected());
    EXPECT_EQ(driver->read_inputs(std::vector{marker_word5}).error().message, "S7 not connected");
    const std::vector<IoOutput> outputs{{marker_word5, PlcValue::word(1)}};
    EXPECT_EQ(driver->write_outputs(outputs).error().message, "S7 not connected");
    peer.join();
    EXPECT_TRUE(after_session.empty());
}

}  // namespace
