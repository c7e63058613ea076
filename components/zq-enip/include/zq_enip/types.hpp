#pragma once
// Records of the EtherNet/IP client: tags, CIP values and the observed-packet channel.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zq_enip::types {

struct CipTag {
    std::string name;
    std::uint16_t element_count = 1;
};

// Alternatives in order: Bool, Sint, Int, Dint, Real, String, Raw (bytes left uninterpreted).
using CipValue = std::variant<bool, std::int8_t, std::int16_t, std::int32_t, float, std::string,
                              std::vector<std::uint8_t>>;

enum class Direction : std::uint8_t { Sent = 0, Received = 1 };

// One packet as it went over the wire: encapsulation header and payload.
struct PacketRecord {
    Direction direction = Direction::Sent;
    std::uint16_t command = 0;
    std::uint32_t session_handle = 0;
    std::uint64_t timestamp_ms = 0;  // since the Unix epoch
    std::vector<std::uint8_t> data;
};

// An unbounded channel of observed packets: sending never blocks, and a sender whose receiver
// is gone drops what it is given.
class PacketReceiver;

class PacketSender {
  public:
    void send(PacketRecord record) const;

  private:
    friend class PacketReceiver;
    struct Queue;
    explicit PacketSender(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
    std::shared_ptr<Queue> queue_;
};

class PacketReceiver {
  public:
    PacketReceiver();
    ~PacketReceiver();
    PacketReceiver(const PacketReceiver&) = delete;
    PacketReceiver& operator=(const PacketReceiver&) = delete;

    PacketSender sender() const;
    std::optional<PacketRecord> try_receive();

  private:
    std::shared_ptr<PacketSender::Queue> queue_;
};

}  // namespace zq_enip::types
