/*
 * Holds the one process-wide sink and passes records to it. set_sink swaps the sink under
 * sink_mutex and then updates sink_installed, which has_sink reads without the lock. write copies
 * the pointer under the lock and calls the sink after releasing it.
 */
#include "tandrel_log/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace tandrel_log {
namespace {

std::mutex sink_mutex;
std::shared_ptr<const Sink> current_sink;
std::atomic<bool> sink_installed{false};

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Debug:
            return "debug";
        case Level::Info:
            return "info";
        case Level::Warn:
            return "warn";
        case Level::Error:
            return "error";
    }
    return "unknown";
}

void set_sink(Sink sink) {
    std::lock_guard lock(sink_mutex);
    if (sink) {
        current_sink = std::make_shared<const Sink>(std::move(sink));
    } else {
        current_sink.reset();
    }
    sink_installed.store(current_sink != nullptr, std::memory_order_release);
}

bool has_sink() {
    return sink_installed.load(std::memory_order_acquire);
}

void write(Level level, std::string_view target, std::string message) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(sink_mutex);
        sink = current_sink;
    }
    // The lock is free here, so a sink may itself log or call set_sink; the copied pointer keeps
    // it alive if it is replaced meanwhile.
    if (sink) (*sink)(Record{level, std::string(target), std::move(message)});
}

struct CapturingSink::Shared {
    mutable std::mutex mutex;
    std::vector<Record> records;
};

CapturingSink::CapturingSink() : shared_(std::make_shared<Shared>()) {
    // The lambda shares ownership of the list, so a write still running when the capturer goes has
    // somewhere to append.
    set_sink([shared = shared_](const Record& record) {
        std::lock_guard lock(shared->mutex);
        shared->records.push_back(record);
    });
}

CapturingSink::~CapturingSink() {
    // This clears whichever sink is installed; one that was set before the capturer does not come
    // back.
    set_sink({});
}

std::vector<Record> CapturingSink::records() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->records;
}

}  // namespace tandrel_log
