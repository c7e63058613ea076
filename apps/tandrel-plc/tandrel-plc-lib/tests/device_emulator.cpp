/*
 * Plays a device over real loopback sockets so that the client side can be tested end to end. One
 * thread accepts connections and hands each to a detached thread, which reads a single request and
 * either answers it over HTTP or turns the connection into the WebSocket link and records its
 * frames. Handlers and test calls share the state in Impl under `mutex`, and `changed` wakes tests
 * waiting for a link or for frames. Writes to the link are serialised by the separate
 * `write_mutex`. In live mode a received frame can also start a streamer thread, which the
 * destructor stops and joins before it closes the sockets.
 */
#include "device_emulator.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <zlib.h>

namespace tandrel_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

std::uint32_t u32(const std::string& s, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// Checks a device image without our writer: header, sizes and the trailing CRC by zlib.
std::string check_image(const std::string& image) {
    // The minimum of 32 bytes also keeps the reads below, up to offset 20 and of the last four
    // bytes, inside the image.
    if (image.size() < 32) return "too short";
    if (image.substr(0, 4) != "1RDT") return "bad magic";
    std::uint32_t instructions = u32(image, 8), slots = u32(image, 12), mappings = u32(image, 16);
    // The ull factors make the sum 64 bits wide. In 32 bits, a count of 715827883 times 6 would
    // wrap round to 2 and pass.
    if (28 + 6ull * instructions + 5ull * slots + 10ull * mappings + 4 > image.size()) {
        return "counts exceed the image";
    }
    // zlib inverts the CRC on entry and again on return. Seeding with all ones and inverting the
    // result cancels both, which leaves a CRC that starts at zero and has no final inversion. The
    // last four bytes are the stored checksum and stay out of it.
    uLong crc = crc32(0xFFFFFFFFul, reinterpret_cast<const Bytef*>(image.data()),
                      static_cast<uInt>(image.size() - 4)) ^
                0xFFFFFFFFul;
    if (crc != u32(image, image.size() - 4)) return "bad checksum";
    return "ok";
}

// Two leading bytes and four little-endian 32-bit numbers, 18 bytes in all; of the numbers, just
// the cycle count varies.
Frame status_frame(std::uint8_t state, std::uint32_t cycles) {
    Frame f{0x07, state};
    for (std::uint32_t v : {cycles, 1500u, 2500u, 0u}) {
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return f;
}

}  // namespace

// Has to be owned by a shared_ptr: the handler and streamer threads take one through
// shared_from_this, so the state outlives the DeviceEmulator while a detached handler is still
// finishing.
struct DeviceEmulator::Impl : std::enable_shared_from_this<Impl> {
    // Needed to construct the sockets but never run, since all calls here block. It is declared
    // before the acceptor that depends on it.
    asio::io_context io;
    // Port 0 lets the system pick a free port, so emulators can run side by side; address()
    // reports the one chosen.
    tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<websocket::stream<tcp::socket>> link;  // the current link
    std::vector<Frame> received;
    int state_status = 200;
    std::string state_body = R"({"state":"running","cycle_count":42})";
    int deploy_status = 200;
    std::string deploy_body = "ok";
    std::vector<Deployed> images;

    bool live = false;
    // Atomic because the streamer's loop and the destructor use it without taking `mutex`.
    std::atomic<bool> streaming{false};
    std::thread streamer;
    // Raw 32-bit values by name. The map is ordered, so updates list the variables by name.
    std::map<std::string, std::uint32_t> values{{"speed", 7}};

    void serve() {
        for (;;) {
            beast::error_code ec;
            tcp::socket socket(io);
            acceptor.accept(socket, ec);
            // Shutting down the acceptor in the destructor makes accept fail, which is how this
            // loop ends.
            if (ec) return;
            std::thread([self = shared_from_this(), s = std::move(socket)]() mutable {
                self->handle(std::move(s));
            }).detach();
        }
    }

    void handle(tcp::socket socket) {
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        beast::error_code ec;
        http::read(socket, buffer, request, ec);
        if (ec) return;
        // An upgrade request for another path falls through to the HTTP branch and gets a 404.
        if (websocket::is_upgrade(request) && request.target() == "/ws/plc") {
            auto ws = std::make_shared<websocket::stream<tcp::socket>>(std::move(socket));
            ws->accept(request, ec);
            if (ec) return;
            {
                std::lock_guard lock(mutex);
                // A newer link replaces the previous one as the target of sends; the earlier
                // handler goes on reading its own stream.
                link = ws;
                changed.notify_all();
            }
            // Called after the lock is released, because it blocks for as long as the link lasts.
            read_frames(ws);
            return;
        }
        http::response<http::string_body> response;
        response.version(request.version());
        {
            // Held while the reply is filled in, so status and body belong to the same setting,
            // and released before the network write.
            std::lock_guard lock(mutex);
            if (request.method() == http::verb::get && request.target() == "/api/state") {
                response.result(state_status);
                response.body() = state_body;
            } else if (request.method() == http::verb::post && request.target() == "/api/deploy") {
                // The image is recorded and checked even when the configured reply is a refusal,
                // and the verdict does not influence the reply.
                images.push_back({std::string(request[http::field::content_type]), request.body(),
                                  check_image(request.body())});
                response.result(deploy_status);
                response.body() = deploy_body;
                changed.notify_all();
            } else {
                response.result(http::status::not_found);
            }
        }
        response.prepare_payload();
        http::write(socket, response, ec);
    }

    void read_frames(const std::shared_ptr<websocket::stream<tcp::socket>>& ws) {
        for (;;) {
            beast::flat_buffer buffer;
            beast::error_code ec;
            ws->read(buffer, ec);
            if (ec) return;
            auto data = buffer.data();
            auto* bytes = static_cast<const std::uint8_t*>(data.data());
            Frame frame(bytes, bytes + data.size());
            std::lock_guard lock(mutex);
            received.push_back(frame);
            changed.notify_all();
            // Still under the lock, so a test woken by the notification sees the frame's effect as
            // well.
            if (live) react(frame);
        }
    }

    // Live mode, under the lock.
    void react(const Frame& frame) {
        if (frame.empty()) return;
        // The cycle time in milliseconds follows as four little-endian bytes: 04 64 00 00 00 means
        // 100.
        if (frame[0] == 0x04 && frame.size() == 5) {
            std::uint32_t cycle = frame[1] | frame[2] << 8 | frame[3] << 16 | frame[4] << 24;
            // A repeated start while streaming is ignored, and the first cycle time stays in
            // force.
            if (streaming.exchange(true)) return;
            streamer = std::thread([self = shared_from_this(), cycle] {
                std::uint32_t count = 0;
                while (self->streaming) {
                    self->send_locked_copy(status_frame(1, ++count));
                    self->send_locked_copy(self->var_update());
                    std::this_thread::sleep_for(std::chrono::milliseconds(cycle));
                }
            });
        } else if (frame[0] == 0x05) {
            // Merely clears the flag: a pair of frames already under way may still go out before
            // the streamer leaves its loop.
            streaming = false;
        } else if (frame[0] == 0x02 && frame.size() >= 8) {
            // For the name "ab" the length is 2, the name takes bytes 3 and 4, the type byte is 5
            // and the value starts at 4 + 2 = 6. The type is skipped, so the raw bits are stored
            // whatever they stand for.
            std::size_t length = frame[1] | frame[2] << 8;
            std::string name(frame.begin() + 3, frame.begin() + 3 + length);
            std::size_t at = 4 + length;
            values[name] = frame[at] | frame[at + 1] << 8 | frame[at + 2] << 16 |
                           static_cast<std::uint32_t>(frame[at + 3]) << 24;
        }
    }

    // Takes `mutex` itself, so it must not be called from react, which runs with it held. Counts
    // and name lengths are written with a zero high byte, which limits both to 255. The entry for
    // "speed" takes 2 + 5 + 1 + 8 = 16 bytes.
    Frame var_update() {
        std::lock_guard lock(mutex);
        Frame f{0x01, static_cast<std::uint8_t>(values.size()), 0};
        for (const auto& [name, value] : values) {
            f.push_back(static_cast<std::uint8_t>(name.size()));
            f.push_back(0);
            f.insert(f.end(), name.begin(), name.end());
            f.push_back(3);  // DINT
            for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            for (int i = 0; i < 4; ++i) f.push_back(0);
        }
        return f;
    }

    // What is copied under the lock is the link pointer. The write then happens without `mutex`,
    // so a slow peer does not hold up the reader or the tests. Without a link the frame is
    // dropped, and write errors are ignored because the peer may leave at any moment.
    void send_locked_copy(const Frame& frame) {
        std::shared_ptr<websocket::stream<tcp::socket>> ws;
        {
            std::lock_guard lock(mutex);
            ws = link;
        }
        if (!ws) return;
        beast::error_code ec;
        std::lock_guard write_lock(write_mutex);
        ws->binary(true);
        ws->write(asio::buffer(frame), ec);
    }

    // A stream allows one write at a time, while the streamer and the test may both send. It is
    // taken after `mutex` has been released, so the two are not held together.
    std::mutex write_mutex;
};

DeviceEmulator::DeviceEmulator() : impl_(std::make_shared<Impl>()) {
    impl_->acceptor.listen();
    // A plain pointer is enough for this thread, because the destructor joins it before giving up
    // `impl_`.
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

DeviceEmulator::~DeviceEmulator() {
    // The streamer goes first, joined without holding `mutex`, which it needs in order to finish
    // its sends.
    impl_->streaming = false;
    if (impl_->streamer.joinable()) impl_->streamer.join();
    beast::error_code ec;
    // Wakes the blocking accept, which closing alone would not.
    ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
    impl_->acceptor.close(ec);
    // Ends the handler's blocking read, so that its thread can return and release its share of
    // Impl.
    drop_link();
    impl_->thread.join();
}

std::string DeviceEmulator::address() const {
    return fmt::format("127.0.0.1:{}", impl_->acceptor.local_endpoint().port());
}

// Returns at once if a link was made before the call, and false on timeout. A link closed by the
// peer still counts, because the pointer is cleared by drop_link alone.
bool DeviceEmulator::wait_for_link(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [this] { return impl_->link != nullptr; });
}

void DeviceEmulator::send(const Frame& frame) {
    impl_->send_locked_copy(frame);
}

void DeviceEmulator::send_text(const std::string& text) {
    std::shared_ptr<websocket::stream<tcp::socket>> ws;
    {
        std::lock_guard lock(impl_->mutex);
        ws = impl_->link;
    }
    beast::error_code ec;
    std::lock_guard write_lock(impl_->write_mutex);
    // The text or binary mode stays set on the stream, so each sender chooses it before writing.
    ws->text(true);
    ws->write(asio::buffer(text), ec);
}

void DeviceEmulator::close_link() {
    std::shared_ptr<websocket::stream<tcp::socket>> ws;
    {
        std::lock_guard lock(impl_->mutex);
        ws = impl_->link;
    }
    if (!ws) return;
    // The close frame (status 1000) goes straight onto the socket: the handle thread is blocked
    // reading the stream, which is not to be used from two threads at once, and it then reads
    // the answering close as a peer's.
    static constexpr std::uint8_t close_frame[] = {0x88, 0x02, 0x03, 0xE8};
    beast::error_code ec;
    // Keeps the raw close bytes from landing in the middle of a frame that the streamer is
    // writing.
    std::lock_guard write_lock(impl_->write_mutex);
    asio::write(ws->next_layer(), asio::buffer(close_frame), ec);
}

// Takes the link out under the lock first, so later frames are dropped instead of written to a
// dead socket. The shutdown then wakes the blocked reader.
void DeviceEmulator::drop_link() {
    std::shared_ptr<websocket::stream<tcp::socket>> ws;
    {
        std::lock_guard lock(impl_->mutex);
        ws = std::move(impl_->link);
        impl_->link.reset();
    }
    if (!ws) return;
    beast::error_code ec;
    ws->next_layer().shutdown(tcp::socket::shutdown_both, ec);
}

// The count is a total since construction, across links, not the number of new frames. On timeout
// it returns whatever has arrived, so callers have to check the size.
std::vector<Frame> DeviceEmulator::frames(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait_for(lock, timeout, [&] { return impl_->received.size() >= count; });
    return impl_->received;
}

// Applies to frames received from now on. Switching it off does not stop a running streamer, and a
// stop frame is then recorded without effect.
void DeviceEmulator::set_live(bool live) {
    std::lock_guard lock(impl_->mutex);
    impl_->live = live;
}

void DeviceEmulator::set_state_reply(int status, std::string body) {
    std::lock_guard lock(impl_->mutex);
    impl_->state_status = status;
    impl_->state_body = std::move(body);
}

void DeviceEmulator::set_deploy_reply(int status, std::string body) {
    std::lock_guard lock(impl_->mutex);
    impl_->deploy_status = status;
    impl_->deploy_body = std::move(body);
}

// An image is stored before its reply is sent, so a test that has seen the reply finds it here.
std::vector<DeviceEmulator::Deployed> DeviceEmulator::deployed() {
    std::lock_guard lock(impl_->mutex);
    return impl_->images;
}

}  // namespace tandrel_test
