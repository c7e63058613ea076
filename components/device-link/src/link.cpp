#include "device_link/link.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace device_link {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A device that sends faster than the reader task takes its frames (a flood of reports) is made
// to wait: past these bounds the link stops reading until the reader has caught up, and TCP holds
// the device back. No frame is dropped.
constexpr std::size_t max_queued_bytes = 8u << 20;
constexpr std::size_t max_queued_items = 1024;
// The largest frame a device may send; a larger one ends the link with a read error.
constexpr std::size_t max_frame_bytes = 4u << 20;

// The connection, its I/O thread and the queue of received items, shared by both halves.
struct Link {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    websocket::stream<beast::tcp_stream> ws{io};
    beast::flat_buffer buffer;
    std::thread thread;
    DeviceLinkTimeouts timeouts;

    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<DeviceLinkItem> items;
    std::size_t queued_bytes = 0;
    bool finished = false;
    bool paused = false;  // reading waits for the reader to take items

    ~Link() {
        work.reset();
        io.stop();
        if (thread.joinable()) thread.join();
    }

    // Queues an item; answers whether reading may go on at once.
    bool push(DeviceLinkItem item) {
        std::lock_guard lock(mutex);
        if (finished) return false;
        bool last = item.kind == DeviceLinkItem::Kind::Close ||
                    item.kind == DeviceLinkItem::Kind::Error ||
                    item.kind == DeviceLinkItem::Kind::End;
        queued_bytes += item.data.size();
        items.push_back(std::move(item));
        finished = last;
        arrived.notify_all();
        paused = queued_bytes >= max_queued_bytes || items.size() >= max_queued_items;
        return !paused;
    }

    // Takes the next item, waiting for one; reading resumes once half the room is free again.
    DeviceLinkItem take() {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [this] { return !items.empty(); });
        DeviceLinkItem item = std::move(items.front());
        items.pop_front();
        queued_bytes -= item.data.size();
        const bool resume = paused && !finished && queued_bytes <= max_queued_bytes / 2 &&
                            items.size() <= max_queued_items / 2;
        if (resume) paused = false;
        lock.unlock();
        if (resume) asio::post(io, [self = this] { self->read_loop(); });
        return item;
    }

    void read_loop() {
        // The handler holds no reference: the link is released only by its halves, on their
        // threads, and the destructor stops this thread before anything goes.
        ws.async_read(buffer, [self = this](beast::error_code ec, std::size_t) {
            if (ec == websocket::error::closed) {
                self->push({DeviceLinkItem::Kind::Close, {}, {}});
                return;
            }
            if (ec == asio::error::eof || ec == beast::http::error::end_of_stream) {
                self->push({DeviceLinkItem::Kind::End, {}, {}});
                return;
            }
            if (ec) {
                self->push({DeviceLinkItem::Kind::Error, {}, ec.message()});
                return;
            }
            auto data = self->buffer.data();
            auto* bytes = static_cast<const std::uint8_t*>(data.data());
            DeviceLinkItem item{
                self->ws.got_binary() ? DeviceLinkItem::Kind::Binary : DeviceLinkItem::Kind::Text,
                {bytes, bytes + data.size()},
                {}};
            self->buffer.consume(self->buffer.size());
            if (self->push(std::move(item))) self->read_loop();
        });
    }

    // Runs `start(done)` on the link's thread and waits for `done(ec)` up to `limit`; on time-out
    // `cancel` (and cutting the connection) ends the operation.
    template <typename Start, typename Cancel = void (*)()>
    beast::error_code run_bounded(
        std::chrono::milliseconds limit, Start start, Cancel cancel = [] {}) {
        auto promise = std::make_shared<std::promise<beast::error_code>>();
        auto result = promise->get_future();
        asio::post(io, [this, promise, start] {
            start([promise](beast::error_code ec) { promise->set_value(ec); });
        });
        if (result.wait_for(limit) == std::future_status::timeout) {
            asio::post(io, [this, cancel] {
                cancel();
                beast::get_lowest_layer(ws).close();
            });
            result.wait();
            return asio::error::timed_out;
        }
        return result.get();
    }
};

class Writer : public DeviceLinkWriter {
  public:
    explicit Writer(std::shared_ptr<Link> link) : link_(std::move(link)) {}
    ~Writer() override = default;

    std::expected<void, std::string> send(std::span<const std::uint8_t> frame) override {
        std::vector<std::uint8_t> copy(frame.begin(), frame.end());
        auto ec = link_->run_bounded(link_->timeouts.send, [this, &copy](auto done) {
            link_->ws.binary(true);
            link_->ws.async_write(asio::buffer(copy),
                                  [done](beast::error_code e, std::size_t) { done(e); });
        });
        if (ec) return std::unexpected(ec.message());
        return {};
    }

    std::expected<void, std::string> close() override {
        auto ec = link_->run_bounded(link_->timeouts.send, [this](auto done) {
            link_->ws.async_close(websocket::close_code::normal,
                                  [done](beast::error_code e) { done(e); });
        });
        if (ec) return std::unexpected(ec.message());
        return {};
    }

  private:
    std::shared_ptr<Link> link_;
};

class Reader : public DeviceLinkReader {
  public:
    explicit Reader(std::shared_ptr<Link> link) : link_(std::move(link)) {}

    DeviceLinkItem next() override { return link_->take(); }

  private:
    std::shared_ptr<Link> link_;
};

std::pair<std::string, std::string> split_authority(const std::string& authority) {
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        std::string host = authority.substr(1, close - 1);
        std::string rest = authority.substr(close + 1);
        return {host, rest.starts_with(':') ? rest.substr(1) : "80"};
    }
    auto colon = authority.rfind(':');
    if (colon == std::string::npos) return {authority, "80"};
    return {authority.substr(0, colon), authority.substr(colon + 1)};
}

}  // namespace

std::expected<DeviceLinkHalves, std::string> open_device_link(const std::string& authority,
                                                              DeviceLinkTimeouts timeouts) {
    auto link = std::make_shared<Link>();
    link->timeouts = timeouts;
    Link* raw = link.get();
    link->thread = std::thread([raw] { raw->io.run(); });
    auto [host, port] = split_authority(authority);
    tcp::resolver resolver(link->io);
    auto ec = link->run_bounded(
        timeouts.connect,
        [&](auto done) {
            resolver.async_resolve(
                host, port, [&, done](beast::error_code e, tcp::resolver::results_type results) {
                    if (e) return done(e);
                    beast::get_lowest_layer(link->ws).async_connect(
                        results, [&, done](beast::error_code e2, const tcp::endpoint&) {
                            if (e2) return done(e2);
                            link->ws.async_handshake(authority, "/ws/plc",
                                                     [done](beast::error_code e3) { done(e3); });
                        });
                });
        },
        [&] { resolver.cancel(); });
    if (ec)
        return std::unexpected(ec == asio::error::timed_out ? "connection timed out"
                                                            : ec.message());
    asio::post(link->io, [raw] {
        raw->ws.read_message_max(max_frame_bytes);
        raw->read_loop();
    });
    return DeviceLinkHalves{std::make_shared<Writer>(link), std::make_unique<Reader>(link)};
}

}  // namespace device_link
