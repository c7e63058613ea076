/*
 * Tests the MQTT publishing client against real mosquitto brokers, a socket that stays silent and
 * a peer with scripted answers. A test that must configure, stop or restart a broker starts its
 * own; the others that need a real one use the shared broker. Queued requests and incoming events
 * move through next_event(), so a test either calls that itself or moves the client into a Poller,
 * taking a request handle first if it wants to publish. The connection loss tests read the
 * client's behaviour from the log records in a CapturingSink, where number and order matter.
 */
#include "zq_mqtt/client_pub.hpp"

#include "shared_broker.hpp"

#include <gtest/gtest.h>
#include <tandrel_log/log.hpp>
#include <test_support/loopback.hpp>

#include <algorithm>
#include <atomic>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::eventually;
using zq_mqtt::client_pub::ConnectionLost;
using zq_mqtt::client_pub::MqttClientEvent;
using zq_mqtt::client_pub::MqttPubClient;
using zq_mqtt::types::MqttClientConfig;
using zq_mqtt::types::MqttMessage;
using zq_mqtt::types::MqttQos;
using zq_mqtt_test::has_line;
using zq_mqtt_test::inject;
using zq_mqtt_test::MosquittoBroker;
using zq_mqtt_test::retained_message;
using zq_mqtt_test::SharedBroker;
using zq_mqtt_test::subscriber;
using zq_mqtt_test::unique_root;

// Registered during static initialization, so googletest starts the broker before the first test.
// Googletest takes ownership of the pointer.
const auto* const environment = testing::AddGlobalTestEnvironment(new SharedBroker);

// The unique root serves as client id because a broker drops the existing connection when a second
// client connects with the same id. Two clients made in one test do get the same id.
MqttClientConfig config_for(std::uint16_t port) {
    MqttClientConfig config;
    config.port = port;
    config.client_id = unique_root();
    return config;
}

// Throws instead of using ASSERT_, which needs a void function. This also lets a fixture call it
// in a member initializer.
MqttPubClient connect_to(std::uint16_t port) {
    auto client = MqttPubClient::connect(config_for(port));
    if (!client) throw std::runtime_error(client.error());
    return std::move(*client);
}

// Polls the client on a thread of its own and keeps what it reports.
class Poller {
  public:
    // The client moves into the thread's own closure, so no other thread touches it. next_event()
    // runs outside the lock, so messages() never has to wait for an event to arrive. Events other
    // than messages are dropped.
    explicit Poller(MqttPubClient client)
        : thread_([this, client = std::move(client)](std::stop_token stop) mutable {
              while (!stop.stop_requested()) {
                  MqttClientEvent event = client.next_event();
                  std::lock_guard lock(mutex_);
                  if (auto* message = std::get_if<MqttMessage>(&event)) {
                      messages_.push_back(std::move(*message));
                  }
              }
          }) {}

    // Returns a copy, since the polling thread may append to the vector as soon as the lock is
    // released.
    std::vector<MqttMessage> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<MqttMessage> messages_;
    // Declared last so that it starts after the mutex and the vector exist and is stopped and
    // joined before they are destroyed. The join lasts until the current next_event() returns.
    std::jthread thread_;
};

// Puts the level in front of the message, as in "warn MQTT client event error ...", so one
// comparison checks both.
std::vector<std::string> log_lines(const tandrel_log::CapturingSink& sink) {
    std::vector<std::string> lines;
    for (const auto& record : sink.records()) {
        lines.push_back(std::string(tandrel_log::level_name(record.level)) + " " + record.message);
    }
    return lines;
}

std::size_t count_of(const tandrel_log::CapturingSink& sink, std::string_view prefix) {
    auto records = sink.records();
    return static_cast<std::size_t>(std::count_if(
        records.begin(), records.end(), [&](auto& r) { return r.message.starts_with(prefix); }));
}

// Polls until the sink holds `count` records starting with `prefix`; the last event polled.
MqttClientEvent poll_until_logged(MqttPubClient& client, const tandrel_log::CapturingSink& sink,
                                  std::string_view prefix, std::size_t count) {
    MqttClientEvent event;
    bool seen = eventually([&] {
        // Polling comes before counting, so at least one event is taken, and the event returned is
        // from the poll after which the count was reached. The count covers everything the sink
        // holds: a test that has already seen 3 records and waits for one more asks for 4.
        event = client.next_event();
        return count_of(sink, prefix) >= count;
    });
    if (!seen) ADD_FAILURE() << "never logged " << count << " x " << prefix;
    return event;
}

TEST(MqttPubClientConnect, RefusalByTheBrokerNamesTheReturnCode) {
    MosquittoBroker refusing({.allow_anonymous = false});
    auto client = MqttPubClient::connect(config_for(refusing.port()));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), "Connection error: broker refused the connection: NotAuthorized");
}

// The first attempt has a username but no password and is refused; adding the password to the same
// configuration gets it accepted.
TEST(MqttPubClientConnect, SendsCredentialsOnlyWhenBothAreGiven) {
    test_support::TempDir dir;
    const auto passwords = dir.path() / "passwords";
    test_support::run_command(
        {"mosquitto_passwd", "-b", "-c", passwords.string(), "plc", "s3cret"});
    MosquittoBroker broker(
        {.allow_anonymous = false, .listener_config = "password_file " + passwords.string()});

    MqttClientConfig config = config_for(broker.port());
    config.username = "plc";
    EXPECT_EQ(MqttPubClient::connect(config).error(),
              "Connection error: broker refused the connection: NotAuthorized");
    config.password = "s3cret";
    auto client = MqttPubClient::connect(config);
    EXPECT_TRUE(client) << client.error();
}

// Nothing is expected to listen on a port that was just found free, so the failure comes from TCP,
// before any MQTT packet is exchanged.
TEST(MqttPubClientConnect, ClosedPortIsAConnectionError) {
    MqttClientConfig config = config_for(test_support::free_port());
    auto client = MqttPubClient::connect(config);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), "Connection error: Connection refused");
}

TEST(MqttPubClientConnect, SilentPeerTimesOutAfterFiveSeconds) {
    // A listening socket that is never accepted: TCP connects, no CONNACK ever comes.
    const test_support::LoopbackSocket silent;
    auto client = MqttPubClient::connect(config_for(silent.port()));
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), "Connection timed out after 5 seconds");
}

// A peer that takes the CONNECT and answers with the given bytes, then holds the connection.
class ScriptedBroker {
  public:
    // Serves a single connection. The thread starts in the constructor body, once the answer and
    // the listener it uses have been built.
    explicit ScriptedBroker(std::string answer) : answer_(std::move(answer)) {
        thread_ = std::thread([this] {
            const int peer = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) return;
            char connect_packet[512];
            // One successful recv is taken as the whole CONNECT; its content is not examined.
            if (recv(peer, connect_packet, sizeof connect_packet, 0) > 0) {
                (void)!send(peer, answer_.data(), answer_.size(), MSG_NOSIGNAL);
                // Holds the connection until the client closes it, so the error a test sees stems
                // from the answer and not from a closed connection.
                while (recv(peer, connect_packet, sizeof connect_packet, 0) > 0) {
                }
            }
            close(peer);
        });
    }
    ~ScriptedBroker() {
        // Wakes accept4 if no client ever came, so that the join can finish. A client that did
        // connect must be gone first, which the tests ensure by creating it after the broker.
        shutdown(listener_.fd(), SHUT_RDWR);
        thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }

  private:
    std::string answer_;
    test_support::LoopbackSocket listener_;
    std::thread thread_;
};

// A CONNACK always holds two bytes; any other length is refused at once, before the client
// believes it (a huge one would be allocated and waited for, a longer one read as valid).
TEST(MqttPubClientConnect, ConnackWithImpossibleRemainingLengthIsRefused) {
    struct Case {
        std::string answer;
        std::string error;
    };
    const std::string prefix = "Connection error: the broker sent a malformed CONNACK: ";
    // Explicit lengths keep the zero bytes, which would otherwise end the string. In the first
    // case FF FF FF 7F holds seven bits per byte, lowest group first, and a set top bit means
    // another byte follows: 127 + 127*128 + 127*16384 + 127*2097152 = 268435455, the largest
    // length MQTT can express. In the fourth case the fourth byte still has its top bit set. In
    // the last, the high half of 0x30 is packet type 3.
    const Case cases[] = {
        {std::string("\x20\xFF\xFF\xFF\x7F", 5), prefix + "remaining length 268435455, expected 2"},
        {std::string("\x20\x03\x00\x00\x00", 5), prefix + "remaining length 3, expected 2"},
        {std::string("\x20\x00", 2), prefix + "remaining length 0, expected 2"},
        {std::string("\x20\xFF\xFF\xFF\xFF\x01", 6),
         prefix + "remaining length longer than four bytes"},
        {std::string("\x30\x05\x00\x01t\x00\x00", 7),
         "Connection error: the broker answered with packet type 3 instead of CONNACK"},
    };
    for (const Case& c : cases) {
        ScriptedBroker broker(c.answer);
        auto client = MqttPubClient::connect(config_for(broker.port()));
        ASSERT_FALSE(client) << c.error;
        EXPECT_EQ(client.error(), c.error);
    }
    // The counterpart: length 2 and return code 0 are accepted, so the refusals above are due to
    // the answers and not to the scripted peer.
    ScriptedBroker sound(std::string("\x20\x02\x00\x00", 4));
    EXPECT_TRUE(MqttPubClient::connect(config_for(sound.port())).has_value());
}

struct PublishCase {
    const char* name;
    MqttQos qos;
    bool retain;
};

// Googletest finds this overload by argument-dependent lookup and shows the case name instead of
// the bytes of the struct.
void PrintTo(const PublishCase& c, std::ostream* out) {
    *out << c.name;
}

class MqttPubClientPublish : public testing::TestWithParam<PublishCase> {};

TEST_P(MqttPubClientPublish, ReachesSubscribersWithItsQosAndRetainFlag) {
    const PublishCase& c = GetParam();
    const std::string root = unique_root();
    const std::string topic = root + "/value";

    MqttPubClient client = connect_to(SharedBroker::port());
    // Taken before the move: afterwards the client belongs to the Poller's thread and the test
    // publishes through the handle.
    auto handle = client.request_handle();
    Poller poller(std::move(client));

    // The subscriber may not be subscribed yet: publish until it has seen one.
    auto live = subscriber(SharedBroker::port(), {topic}, 1);
    std::string seen;
    // Each pass publishes one more copy and waits up to 50 ms for a line. The subscriber ends
    // after one message, so the extra copies add no lines.
    ASSERT_TRUE(eventually([&] {
        EXPECT_TRUE(handle.publish(topic, c.qos, c.retain, "-1.500000"));
        seen = live->read_until(has_line, 50ms);
        return has_line(seen);
    }));
    // Its retain flag tells whether the copy was a live one or the broker's retained one.
    EXPECT_TRUE(seen.starts_with(fmt::format("{} {} ", topic, static_cast<int>(c.qos)))) << seen;
    EXPECT_TRUE(seen.ends_with(" [-1.500000]\n")) << seen;
    // The helper subscribes at QoS 0, and delivery uses the lower of the two QoS levels, so the
    // line shows 0 even for a message published at QoS 2. The 1 after it marks a retained copy.
    EXPECT_EQ(retained_message(SharedBroker::port(), topic),
              c.retain ? fmt::format("{} 0 1 [-1.500000]\n", topic) : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, MqttPubClientPublish,
                         testing::Values(PublishCase{"qos0", MqttQos::AtMostOnce, false},
                                         PublishCase{"qos1", MqttQos::AtLeastOnce, false},
                                         PublishCase{"qos2_retained", MqttQos::ExactlyOnce, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MqttPubClientRequests, RejectsTopicsThatCannotBePublishedTo) {
    MqttPubClient client = connect_to(SharedBroker::port());
    auto handle = client.request_handle();
    // Wildcards belong in filters, and MQTT forbids empty topics and NUL characters. The length 3
    // keeps the NUL inside the string; without it the topic would be a plain "a", which is valid.
    for (const std::string& topic :
         std::vector<std::string>{"a/+", "a/#", "", std::string("a\0b", 3)}) {
        auto published = handle.publish(topic, MqttQos::AtLeastOnce, false, "1");
        ASSERT_FALSE(published) << topic;
        EXPECT_EQ(published.error(), "not a valid topic for publishing: " + topic);
    }
}

// A client that is not polled, with its request queue filled up and one more writer waiting.
class MqttPubClientFullQueue : public testing::Test {
  protected:
    // Nothing calls next_event() here, so these requests stay in the queue until it is full. One
    // more publish would block its caller, which is why it runs on a thread of its own.
    void SetUp() override {
        for (std::size_t i = 0; i < zq_mqtt::client_pub::request_queue_capacity; ++i) {
            ASSERT_TRUE(handle_.publish(topic_, MqttQos::AtLeastOnce, false, "1"));
        }
        writer_ = std::thread(
            [this] { eleventh_ = handle_.publish(topic_, MqttQos::AtLeastOnce, false, "2"); });
    }
    void TearDown() override {
        // The check covers tests that have joined the writer themselves and a SetUp that failed
        // before starting it. A std::thread that is still joinable when destroyed terminates the
        // program.
        if (writer_.joinable()) writer_.join();
    }

    const std::string topic_ = unique_root() + "/queued";
    // Optional, so that a test can destroy the client while the handle and the writer live on. It
    // has to stay above handle_, which is initialized from it.
    std::optional<MqttPubClient> client_ = connect_to(SharedBroker::port());
    zq_mqtt::client_pub::MqttRequestHandle handle_ = client_->request_handle();
    std::thread writer_;
    // Set by the writer thread, so it may be read only after writer_.join().
    std::expected<void, std::string> eleventh_;
};

TEST_F(MqttPubClientFullQueue, WriterGoesOnOnceTheEventLoopMakesRoom) {
    client_->next_event();  // takes the queued requests
    writer_.join();
    EXPECT_TRUE(eleventh_) << eleventh_.error();

    // The handle outlives its client; publishing through it then gives an error instead of waiting
    // for room in the queue.
    client_.reset();
    auto after = handle_.publish(topic_, MqttQos::AtLeastOnce, false, "3");
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "the client's event loop has stopped");
}

// The writer may already be waiting or only about to publish when the client goes; the same error
// is expected either way.
TEST_F(MqttPubClientFullQueue, WaitingWriterIsReleasedWhenTheClientGoes) {
    client_.reset();
    writer_.join();
    ASSERT_FALSE(eleventh_);
    EXPECT_EQ(eleventh_.error(), "the client's event loop has stopped");
}

TEST(MqttPubClientEvents, DeliversMessagesOfItsSubscriptions) {
    const std::string root = unique_root();
    // Stored by the broker before the client subscribes, so it is delivered with the retain flag
    // set.
    inject(SharedBroker::port(), root + "/retained", "kept");
    MqttPubClient client = connect_to(SharedBroker::port());
    ASSERT_TRUE(client.subscribe(root + "/#", MqttQos::AtLeastOnce));
    Poller poller(std::move(client));

    // Waiting for the first message before sending the second fixes the order that the index
    // checks below rely on.
    ASSERT_TRUE(eventually([&] { return poller.messages().size() == 1; }));
    // The byte 0xff cannot occur in UTF-8, so this payload arrives intact only if it is handled as
    // raw bytes.
    inject(SharedBroker::port(), root + "/live", "caf\xc3\xa9\xff", false);
    ASSERT_TRUE(eventually([&] { return poller.messages().size() == 2; }));

    auto messages = poller.messages();
    EXPECT_EQ(messages[0].topic, root + "/retained");
    EXPECT_EQ(messages[0].payload, (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
    EXPECT_EQ(messages[0].qos, MqttQos::AtLeastOnce);
    EXPECT_TRUE(messages[0].retain);
    EXPECT_EQ(messages[1].topic, root + "/live");
    EXPECT_EQ(messages[1].payload, (std::vector<std::uint8_t>{'c', 'a', 'f', 0xc3, 0xa9, 0xff}));
    EXPECT_FALSE(messages[1].retain);
}

TEST(MqttPubClientEvents, InvalidFilterIsNotSubscribed) {
    MqttPubClient client = connect_to(SharedBroker::port());
    // In a filter "#" is allowed only as the last level.
    auto subscribed = client.subscribe("a/#/b", MqttQos::AtLeastOnce);
    ASSERT_FALSE(subscribed);
    EXPECT_EQ(subscribed.error(), "not a valid topic filter: a/#/b");
}

TEST(MqttPubClientLastWill, BrokerPublishesItWhenTheConnectionDrops) {
    const std::string will_topic = unique_root() + "/status";
    MqttClientConfig config = config_for(SharedBroker::port());
    config.last_will = zq_mqtt::types::MqttLastWill{
        .topic = will_topic, .message = "offline", .qos = MqttQos::AtLeastOnce, .retain = true};
    {
        auto client = MqttPubClient::connect(config);
        ASSERT_TRUE(client) << client.error();
    }  // gone without a DISCONNECT packet
    // The will is retained, so this subscriber gets it even if the broker published it before the
    // subscription was made.
    auto sub = subscriber(SharedBroker::port(), {will_topic}, 1);
    EXPECT_EQ(sub->read_until(has_line, 20s), will_topic + " 1 1 [offline]\n");
}

// Every test here stops its broker, which would break other tests if it were the shared one.
class MqttPubClientLoss : public testing::Test {
  protected:
    // Passing a clock lets a test move time forward without waiting for it.
    MqttPubClient connect_with(MqttPubClient::Clock clock = std::chrono::steady_clock::now) {
        auto client = MqttPubClient::connect(config_for(broker_.port()), std::move(clock));
        if (!client) throw std::runtime_error(client.error());
        return std::move(*client);
    }

    MosquittoBroker broker_;
    tandrel_log::CapturingSink sink_;
};

TEST_F(MqttPubClientLoss, TenConsecutiveErrorsLoseTheConnection) {
    MqttPubClient client = connect_with();
    broker_.stop();

    MqttClientEvent event = poll_until_logged(client, sink_, "MQTT connection lost", 1);
    EXPECT_TRUE(std::holds_alternative<ConnectionLost>(event));
    auto lines = log_lines(sink_);
    // Ten warnings and the closing error; the exact count also shows that nothing else was logged.
    ASSERT_EQ(lines.size(), 11u);
    for (int attempt = 1; attempt <= 10; ++attempt) {
        EXPECT_TRUE(lines[attempt - 1].starts_with(
            fmt::format("warn MQTT client event error (attempt {}/10): ", attempt)))
            << lines[attempt - 1];
    }
    EXPECT_EQ(lines[10], "error MQTT connection lost after 10 consecutive errors");
}

TEST_F(MqttPubClientLoss, ThirtySecondsOfErrorsLoseTheConnection) {
    // Shared, because the client holds the clock function while the test changes the time. It
    // starts at zero and moves only when the test stores a new value.
    auto now = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>(
        std::chrono::steady_clock::time_point{});
    MqttPubClient client = connect_with([now] { return now->load(); });
    broker_.stop();

    poll_until_logged(client, sink_, "MQTT client event error", 1);
    // The first error falls at 0 s. The second, at 29.999 s, counts as 29 whole seconds and the
    // connection is kept. One more millisecond makes 30, so the third error loses it, well before
    // the limit of ten errors.
    now->store(now->load() + 29999ms);  // 29 whole seconds
    EXPECT_FALSE(std::holds_alternative<ConnectionLost>(
        poll_until_logged(client, sink_, "MQTT client event error", 2)));
    now->store(now->load() + 1ms);
    EXPECT_TRUE(std::holds_alternative<ConnectionLost>(
        poll_until_logged(client, sink_, "MQTT client event error", 3)));
    auto lines = log_lines(sink_);
    // Three warnings, then the error that reports the loss.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "error MQTT connection lost after 30s of errors");
}

TEST_F(MqttPubClientLoss, ReconnectRestoresAndResubscribes) {
    MqttPubClient client = connect_with();
    const std::string root = unique_root();
    ASSERT_TRUE(client.subscribe(root + "/#", MqttQos::AtLeastOnce));
    broker_.stop();
    // Polling stops once the third error is logged and resumes only when the broker is back, which
    // makes the count of 3 in the log lines below exact.
    poll_until_logged(client, sink_, "MQTT client event error", 3);
    broker_.start();
    poll_until_logged(client, sink_, "Re-establishing", 1);

    auto lines = log_lines(sink_);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "info MQTT connection restored after 3 consecutive errors");
    EXPECT_EQ(lines[4], "info Re-establishing 1 subscription(s) after reconnect");

    // The subscription is back: a message on it arrives.
    std::optional<MqttMessage> received;
    // The message is not retained, so one sent before the broker has taken the subscription again
    // is lost; each try therefore sends a new one. Several polls follow because other events may
    // come before the message.
    ASSERT_TRUE(eventually([&] {
        inject(broker_.port(), root + "/after", "back", false);
        for (int i = 0; i < 5 && !received; ++i) {
            auto event = client.next_event();
            if (auto* message = std::get_if<MqttMessage>(&event)) received = *message;
        }
        return received.has_value();
    }));
    EXPECT_EQ(received->topic, root + "/after");

    // The count starts again from zero.
    broker_.stop();
    // The sink still holds three errors from the first outage, so the fourth is the first of this
    // one and must be numbered 1 again.
    poll_until_logged(client, sink_, "MQTT client event error", 4);
    EXPECT_TRUE(
        log_lines(sink_).back().starts_with("warn MQTT client event error (attempt 1/10): "));
}

}  // namespace
