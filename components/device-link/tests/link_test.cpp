// The link itself against devices that misbehave: one that never completes the handshake, and
// one that floods the link faster than its frames are taken.

#include "device_link/link.hpp"

#include "device_link/frames.hpp"

#include <boost/asio.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <test_support/process_memory.hpp>

#include <cstring>
#include <thread>

using namespace device_link;

TEST(DeviceLink, ADeviceThatNeverAnswersTheHandshakeTimesOut) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
    auto opened =
        open_device_link(fmt::format("127.0.0.1:{}", silent.local_endpoint().port()),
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
    auto link = open_device_link(fmt::format("127.0.0.1:{}", acceptor.local_endpoint().port()));
    ASSERT_TRUE(link.has_value()) << link.error();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the device floods, nobody reads
    if (test_support::peak_memory_is_meaningful) {
        EXPECT_LT(test_support::peak_resident_bytes(), std::size_t{128} << 20);
    }

    for (std::uint32_t n = 0; n < 2000; ++n) {
        auto item = link->reader->next();
        ASSERT_EQ(item.kind, DeviceLinkItem::Kind::Binary) << item.error;
        ASSERT_EQ(item.data.size(), std::size_t{64} << 10);
        std::uint32_t number = 0;
        std::memcpy(&number, item.data.data() + 1, sizeof number);
        ASSERT_EQ(number, n);
    }
    link->writer.reset();
    link->reader.reset();  // the link closes, and the device's next write fails
    device.join();
}
