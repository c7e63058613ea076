/*
 * Passes packet records from senders to one receiver through a mutex-guarded deque that both sides
 * share by shared_ptr, oldest record first. Destroying the receiver empties the deque and marks it
 * closed, so senders that outlive it drop later records instead of piling them up.
 */
#include <zq_enip/types.hpp>

#include <deque>
#include <mutex>

namespace zq_enip::types {

struct PacketSender::Queue {
    std::mutex mutex;
    std::deque<PacketRecord> records;
    bool closed = false;
};

void PacketSender::send(PacketRecord record) const {
    std::lock_guard lock(queue_->mutex);
    if (!queue_->closed) queue_->records.push_back(std::move(record));
}

PacketReceiver::PacketReceiver() : queue_(std::make_shared<PacketSender::Queue>()) {}

PacketReceiver::~PacketReceiver() {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    queue_->records.clear();
}

PacketSender PacketReceiver::sender() const {
    return PacketSender(queue_);
}

std::optional<PacketRecord> PacketReceiver::try_receive() {
    std::lock_guard lock(queue_->mutex);
    if (queue_->records.empty()) return std::nullopt;
    PacketRecord record = std::move(queue_->records.front());
    queue_->records.pop_front();
    return record;
}

}  // namespace zq_enip::types
