/*
 * Runs a search for one service type on a worker thread and hands its events to the caller through
 * a queue. browse() sends the first query and starts State::run, which receives datagrams, parses
 * them, feeds the tracker and pushes the events it answers; next_event() takes them out. The
 * tracker belongs to the worker alone, so the mutex guards just the queue and the closed flag.
 * Stopping sets a flag, wakes the receive and joins the thread.
 */
#include "zq_mdns/service_browser.hpp"

#include "multicast_sockets.hpp"
#include "zq_mdns/service_tracker.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace zq_mdns {
namespace {

using Clock = std::chrono::steady_clock;

// The gap doubles after each resend: 1, 2, 4, 8, 16, 32 and then 60 seconds, where it stays.
constexpr auto first_resend = std::chrono::seconds(1);
constexpr auto longest_resend = std::chrono::seconds(60);
// Keeps each query well inside one datagram, whatever the names.
constexpr std::size_t questions_per_query = 16;

// The type is part of the key because one name is asked for several types, such as SRV and TXT.
std::string question_key(const Question& question) {
    return name_key(question.name) + "/" + std::to_string(question.type);
}

}  // namespace

struct ServiceBrowser::State {
    explicit State(MulticastSockets opened) : sockets(std::move(opened)) {}

    MulticastSockets sockets;
    std::thread worker;
    std::atomic<bool> stopping{false};

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<BrowseEvent> events;
    bool closed = false;

    void push(BrowseEvent event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }

    // Splits the questions into queries of at most 16, so 40 go out as 16, 16 and 8. A query that
    // cannot be encoded is skipped and the others still go; true means at least one was sent.
    bool send(const std::vector<Question>& questions) {
        bool sent = false;
        for (std::size_t first = 0; first < questions.size(); first += questions_per_query) {
            std::size_t count = std::min(questions_per_query, questions.size() - first);
            auto query = encode_query(std::span(questions).subspan(first, count));
            if (query && sockets.send(*query)) sent = true;
        }
        return sent;
    }

    void run(ServiceTracker tracker) {
        std::set<std::string> asked;
        // browse() has already sent these, so they count as asked and wait for the regular resend.
        for (const Question& question : tracker.questions()) asked.insert(question_key(question));
        auto resend_interval = std::chrono::duration_cast<Clock::duration>(first_resend);
        auto next_send = Clock::now() + resend_interval;
        while (!stopping) {
            if (auto datagram = sockets.receive(next_send)) {
                auto message = parse_message(*datagram);
                // A datagram that does not parse is dropped, and the search goes on.
                if (message) {
                    for (BrowseEvent& event : tracker.absorb(*message)) push(std::move(event));
                    ask_new_questions(tracker, asked);
                }
            }
            // Tested after every receive, with or without a datagram, so that busy traffic does
            // not put off the resend. The stop flag is read again because a wake also ends the
            // receive.
            if (!stopping && Clock::now() >= next_send) {
                send(tracker.questions());
                resend_interval = std::min<Clock::duration>(resend_interval * 2, longest_resend);
                next_send = Clock::now() + resend_interval;
            }
        }
        // SearchStopped and closed are set under one lock, so a reader sees this event as the last
        // one before the queue is finished.
        std::lock_guard lock(mutex);
        events.push_back({BrowseEvent::Kind::SearchStopped, {}, {}, 0});
        closed = true;
        changed.notify_all();
    }

    // What an instance lacks is asked for as soon as the instance is heard of.
    void ask_new_questions(const ServiceTracker& tracker, std::set<std::string>& asked) {
        std::vector<Question> fresh;
        for (Question& question : tracker.questions()) {
            // The set only grows, so each question gets one immediate query; if the answer is
            // lost, the timed resend asks again.
            if (asked.insert(question_key(question)).second) fresh.push_back(std::move(question));
        }
        if (!fresh.empty()) send(fresh);
    }
};

std::expected<std::unique_ptr<ServiceBrowser>, std::string> ServiceBrowser::create() {
    auto sockets = MulticastSockets::open();
    if (!sockets) return std::unexpected(sockets.error());
    auto state = std::make_unique<State>(std::move(*sockets));
    return std::unique_ptr<ServiceBrowser>(new ServiceBrowser(std::move(state)));
}

ServiceBrowser::ServiceBrowser(std::unique_ptr<State> state) : state_(std::move(state)) {}

ServiceBrowser::~ServiceBrowser() {
    stop_browse();
}

std::expected<void, std::string> ServiceBrowser::browse(std::string_view service_type) {
    // One object serves one search: stopping stays set after a stop, so a later browse() is
    // refused as well.
    if (state_->worker.joinable() || state_->stopping) {
        return std::unexpected("this browser is already browsing");
    }
    Name type = name_from_text(service_type);
    ServiceTracker tracker(type);
    // Sent before the thread exists, so a bad name or a dead network is reported to the caller
    // directly.
    auto query = encode_query(tracker.questions());
    if (!query) return std::unexpected(query.error());
    if (!state_->sockets.send(*query)) {
        return std::unexpected("the query could not be sent on any network interface");
    }
    // Queued ahead of the thread start, so it comes before any event the worker pushes.
    state_->push({BrowseEvent::Kind::SearchStarted, {}, {}, 0});
    // The thread holds a plain pointer to the state; this works because the destructor joins it
    // before the state is freed.
    state_->worker = std::thread([state = state_.get(), tracker = std::move(tracker)]() mutable {
        state->run(std::move(tracker));
    });
    return {};
}

// Events still queued after a stop are handed out first; then the closed flag makes this answer
// nothing at once. Before that, an empty answer means the deadline passed.
std::optional<BrowseEvent> ServiceBrowser::next_event(Clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_until(lock, deadline,
                               [&] { return !state_->events.empty() || state_->closed; });
    if (state_->events.empty()) return std::nullopt;
    BrowseEvent event = std::move(state_->events.front());
    state_->events.pop_front();
    return event;
}

void ServiceBrowser::stop_browse() {
    if (!state_->worker.joinable()) return;
    // The flag must be set before the wake, or the worker could wake, find it unset and carry on.
    state_->stopping = true;
    state_->sockets.wake();
    state_->worker.join();
}

}  // namespace zq_mdns
