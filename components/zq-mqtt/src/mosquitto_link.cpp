/*
 * Drives one libmosquitto client by hand, so that connecting, sending, receiving and failing all
 * happen inside `poll`. The first poll starts an attempt; the library's callbacks then run within
 * `mosquitto_loop` on the same thread and put their results in `pending_`, from which each poll
 * hands out one. A failure sets the state back to Idle and is queued like any other event, and the
 * next poll that finds nothing pending tries again. Only the request queue is shared with other
 * threads, so the rest needs no lock.
 */
#include "mosquitto_link.hpp"

#include "tls_context.hpp"

#include <fmt/format.h>
#include <tandrel_log/log.hpp>

#include <algorithm>
#include <cerrno>
#include <mosquitto.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace zq_mqtt::client_pub::detail {
namespace {

constexpr std::string_view log_target = "zq_mqtt";

void init_library_once() {
    // A function-local static is initialised exactly once, even when several threads create their
    // first client together.
    static const int init = mosquitto_lib_init();
    (void)init;
}

// The library reports system-call failures through errno, which must be read at once.
std::string error_text(int rc, int saved_errno) {
    if (rc == MOSQ_ERR_ERRNO) return std::system_category().message(saved_errno);
    return mosquitto_strerror(rc);
}

// Absent means no byte came within the wait, Incomplete that the length field is still unfinished,
// Acceptable that the library may read.
enum class Header { Absent, Incomplete, Acceptable };

// Looks, without taking them, at the first bytes the broker sent after our CONNECT. They must
// begin a CONNACK, whose remaining length is always 2; the library would otherwise believe any
// length, up to 256 MiB, allocate it and wait for it (or read a longer CONNACK as valid).
std::expected<Header, std::string> peek_connack_header(int fd, std::chrono::milliseconds wait) {
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(wait.count())) <= 0) return Header::Absent;
    // One byte of packet type and at most four of remaining length, the longest header MQTT
    // allows.
    std::uint8_t bytes[5];
    // MSG_PEEK leaves the bytes in the socket, so the library later reads the packet from its
    // start.
    const ssize_t got = ::recv(fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (got <= 0) return Header::Acceptable;  // the end or an error: the library reports it
    // The packet type is in the upper four bits: 0x20 is type 2, CONNACK, while a first byte of
    // 0x30 is reported as type 3.
    if (bytes[0] != 0x20) {
        return std::unexpected(fmt::format(
            "the broker answered with packet type {} instead of CONNACK", bytes[0] >> 4));
    }
    std::uint32_t length = 0;
    for (ssize_t i = 1; i < got; ++i) {
        // Each length byte carries seven bits, lowest group first, and its top bit says that
        // another follows. The byte 0x02 gives 2 and is accepted; 0x80 0x01 gives 0 + (1 << 7) =
        // 128 and is refused.
        length |= static_cast<std::uint32_t>(bytes[i] & 0x7F) << (7 * (i - 1));
        if ((bytes[i] & 0x80) != 0) continue;
        if (length == 2) return Header::Acceptable;
        return std::unexpected(fmt::format(
            "the broker sent a malformed CONNACK: remaining length {}, expected 2", length));
    }
    // All four length bytes asked for another one. With fewer bytes the rest may still arrive, and
    // a lone type byte skips the loop and counts as Incomplete.
    if (got == sizeof bytes) {
        return std::unexpected(
            std::string("the broker sent a malformed CONNACK: remaining length "
                        "longer than four bytes"));
    }
    return Header::Incomplete;
}

}  // namespace

std::expected<std::unique_ptr<MosquittoLink>, std::string> MosquittoLink::create(
    const LinkOptions& options, std::shared_ptr<RequestQueue> requests) {
    init_library_once();
    // The true asks for a clean session: the broker keeps no subscriptions between connections, so
    // `MqttPubClient` repeats them.
    mosquitto* mosq = mosquitto_new(options.client_id.c_str(), true, nullptr);
    if (mosq == nullptr) {
        return std::unexpected(fmt::format("cannot create the MQTT client: {}",
                                           std::system_category().message(errno)));
    }
    // The link owns the client from here on, so a failed `configure` frees it through the
    // destructor.
    std::unique_ptr<MosquittoLink> link(new MosquittoLink(mosq, options, std::move(requests)));
    if (auto configured = link->configure(); !configured) {
        return std::unexpected(configured.error());
    }
    return link;
}

MosquittoLink::MosquittoLink(mosquitto* mosq, LinkOptions options,
                             std::shared_ptr<RequestQueue> requests)
    : mosq_(mosq), options_(std::move(options)), requests_(std::move(requests)) {
    // The callbacks get this pointer back as `self`, so the object must stay at one address; it is
    // held by unique_ptr and cannot be copied.
    mosquitto_user_data_set(mosq_, this);
}

MosquittoLink::~MosquittoLink() {
    // Closing first wakes the senders waiting for room and makes them fail, as nothing will drain
    // the queue again.
    requests_->close();
    mosquitto_destroy(mosq_);
}

// Everything here has to be set before the first attempt, because the CONNECT packet and the TLS
// handshake are built from it.
std::expected<void, std::string> MosquittoLink::configure() {
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(mosq_, &MosquittoLink::on_connect);
    mosquitto_disconnect_callback_set(mosq_, &MosquittoLink::on_disconnect);
    mosquitto_message_callback_set(mosq_, &MosquittoLink::on_message);
    if (options_.credentials) {
        const auto& [user, password] = *options_.credentials;
        if (int rc = mosquitto_username_pw_set(mosq_, user.c_str(), password.c_str())) {
            return std::unexpected(fmt::format("invalid credentials: {}", error_text(rc, errno)));
        }
    }
    if (const auto& will = options_.last_will) {
        int rc =
            mosquitto_will_set(mosq_, will->topic.c_str(), static_cast<int>(will->message.size()),
                               will->message.data(), static_cast<int>(will->qos), will->retain);
        if (rc) return std::unexpected(fmt::format("invalid last will: {}", error_text(rc, errno)));
    }
    if (options_.tls) {
        auto ctx = make_tls_context(*options_.tls, options_.host);
        if (!ctx) return std::unexpected(ctx.error());
        // The library keeps its own reference to the context and, told so, uses it as it is.
        int rc = mosquitto_void_option(mosq_, MOSQ_OPT_SSL_CTX, ctx->get());
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        if (rc != MOSQ_ERR_SUCCESS) return std::unexpected(error_text(rc, errno));
    }
    return {};
}

std::expected<void, std::string> MosquittoLink::start_attempt() {
    // Results of the previous attempt must go, or an old refusal would be given as the reason for
    // a new failure.
    refusal_code_.reset();
    disconnect_rc_ = 0;
    // The first call hands over host, port and keep-alive; reconnecting reuses what the library
    // stored then.
    int rc = ever_attempted_ ? mosquitto_reconnect_async(mosq_)
                             : mosquitto_connect_async(mosq_, options_.host.c_str(), options_.port,
                                                       static_cast<int>(options_.keep_alive_secs));
    int saved_errno = errno;
    ever_attempted_ = true;
    // The state is still Idle, so a later poll makes another attempt.
    if (rc != MOSQ_ERR_SUCCESS) return std::unexpected(error_text(rc, saved_errno));
    state_ = State::Connecting;
    attempt_started_ = std::chrono::steady_clock::now();
    return {};
}

LinkPoll MosquittoLink::poll(std::chrono::milliseconds wait) {
    // One loop call can produce several events, and they are handed out one per poll in order of
    // arrival. Messages received before a connection broke thus come ahead of its error, and no
    // new attempt starts until all are taken.
    if (!pending_.empty()) return take_pending();
    if (state_ == State::Idle) {
        if (auto started = start_attempt(); !started) return std::unexpected(started.error());
    }
    // Requests leave only while connected. During an outage they stay queued, and senders begin to
    // wait once the queue is full.
    if (state_ == State::Connected) send_queued_publishes();

    // Once the CONNECT is out, only the broker's answer can come; its header is checked before
    // the library reads it. (Under TLS the bytes are encrypted; the library's reading stands.)
    if (state_ == State::Connecting && !options_.tls && !mosquitto_want_write(mosq_)) {
        auto header = peek_connack_header(mosquitto_socket(mosq_), wait);
        if (!header) {
            fail(header.error());
            return take_pending();
        }
        if (*header != Header::Acceptable) {
            // A header that stops half-way keeps the socket readable; do not spin on it.
            if (*header == Header::Incomplete) {
                std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(20)));
            }
            // This path never reaches the library's loop, so the age of the attempt has to be
            // checked here too.
            fail_when_attempt_too_old();
            return take_pending();
        }
        // The waiting was done while peeking and the bytes are there, so the loop need not wait
        // again.
        wait = std::chrono::milliseconds(0);
    }

    // The callbacks run inside this call and may change `state_`, `refusal_code_`,
    // `disconnect_rc_` and `pending_` before it returns.
    int rc = mosquitto_loop(mosq_, static_cast<int>(wait.count()), 1);
    int saved_errno = errno;
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_socket(mosq_) < 0) {
        // The library closed the socket itself (keep-alive) and said so only to the callback.
        rc = disconnect_rc_ != 0 ? disconnect_rc_ : MOSQ_ERR_CONN_LOST;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        // The broker's own reason says more than the library's error code: return code 5 reads
        // "broker refused the connection: NotAuthorized".
        fail(refusal_code_ ? fmt::format("broker refused the connection: {}",
                                         connack_code_name(*refusal_code_))
                           : error_text(rc, saved_errno));
    } else {
        // Catches attempts that stall without an error, such as a TCP connection or TLS handshake
        // that does not finish.
        fail_when_attempt_too_old();
    }
    return take_pending();
}

void MosquittoLink::fail_when_attempt_too_old() {
    if (state_ == State::Connecting &&
        std::chrono::steady_clock::now() - attempt_started_ >= attempt_timeout) {
        fail(fmt::format("no answer from the broker within {} seconds", attempt_timeout.count()));
    }
}

std::expected<void, std::string> MosquittoLink::subscribe(const std::string& filter,
                                                          types::MqttQos qos) {
    // The library's check stops at the first NUL, so the search is needed to refuse "a\0b", which
    // would otherwise subscribe to "a".
    if (mosquitto_sub_topic_check(filter.c_str()) != MOSQ_ERR_SUCCESS ||
        filter.find('\0') != std::string::npos) {
        return std::unexpected(fmt::format("not a valid topic filter: {}", filter));
    }
    // Success means that the request was accepted for sending; the broker's answer to it is not
    // looked at. Without a connection the library returns an error.
    int rc = mosquitto_subscribe(mosq_, nullptr, filter.c_str(), static_cast<int>(qos));
    if (rc != MOSQ_ERR_SUCCESS) return std::unexpected(error_text(rc, errno));
    return {};
}

void MosquittoLink::send_queued_publishes() {
    // The queue is emptied before the first send, so waiting senders can go on meanwhile. A
    // request that fails is logged and not put back. The size cast cannot overflow, as
    // `MqttRequestHandle::publish` limits the payload.
    for (const PublishRequest& request : requests_->take_all()) {
        int rc = mosquitto_publish(mosq_, nullptr, request.topic.c_str(),
                                   static_cast<int>(request.payload.size()), request.payload.data(),
                                   static_cast<int>(request.qos), request.retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            tandrel_log::warn(log_target, "Publish to {} dropped: {}", request.topic,
                              error_text(rc, errno));
        }
    }
}

void MosquittoLink::fail(std::string text) {
    state_ = State::Idle;
    pending_.push_back(std::unexpected(std::move(text)));
}

LinkPoll MosquittoLink::take_pending() {
    if (pending_.empty()) return LinkEvent{};
    LinkPoll next = std::move(pending_.front());
    pending_.pop_front();
    return next;
}

void MosquittoLink::on_connect(mosquitto*, void* self, int code) {
    auto* link = static_cast<MosquittoLink*>(self);
    if (code != 0) {
        // Only noted here; `poll` builds the error from it when the loop call returns, so a
        // refusal gives one error and not two.
        link->refusal_code_ = code;
        return;
    }
    link->state_ = State::Connected;
    link->pending_.push_back(ConnAck{});
}

void MosquittoLink::on_disconnect(mosquitto*, void* self, int rc) {
    static_cast<MosquittoLink*>(self)->disconnect_rc_ = rc;
}

void MosquittoLink::on_message(mosquitto*, void* self, const mosquitto_message* message) {
    static_cast<MosquittoLink*>(self)->pending_.push_back(publish_to_message(*message));
}

}  // namespace zq_mqtt::client_pub::detail
