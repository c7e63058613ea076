#pragma once
// DNS messages as multicast DNS carries them: the parser for whatever arrives on the wire and the
// writer of our own queries.
//
//   auto message = zq_mdns::parse_message(datagram);   // std::expected<Message, std::string>
//   for (const auto& record : message->answers) { ... std::get_if<zq_mdns::SrvData>(&record.data) }
//   auto query = zq_mdns::encode_query({{service_type, zq_mdns::record_type::ptr}});
//
// Names are kept as their labels (raw bytes, case kept); compressed names are followed only
// backwards and at most `max_compression_jumps` times, and a name longer than 255 bytes on the wire
// is refused, so no datagram can loop or grow the parser.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zq_mdns {

inline constexpr std::size_t max_name_length = 255;
inline constexpr std::size_t max_label_length = 63;
inline constexpr int max_compression_jumps = 32;

namespace record_type {
inline constexpr std::uint16_t a = 1;
inline constexpr std::uint16_t ptr = 12;
inline constexpr std::uint16_t txt = 16;
inline constexpr std::uint16_t aaaa = 28;
inline constexpr std::uint16_t srv = 33;
}  // namespace record_type

inline constexpr std::uint16_t class_in = 1;

// A domain name as its labels, without the empty root label.
struct Name {
    std::vector<std::string> labels;
    friend bool operator==(const Name&, const Name&) = default;
};

// "label.label.label." (labels joined as they are, the root as the final dot).
std::string to_text(const Name& name);
// Splits "a.b.c." (or "a.b.c") at every dot; no escapes.
Name name_from_text(std::string_view text);
// DNS names compare without regard to ASCII case.
bool same_name(const Name& a, const Name& b);
// The name in lower case, usable as a map key.
std::string name_key(const Name& name);

struct PtrData {
    Name target;
    friend bool operator==(const PtrData&, const PtrData&) = default;
};
struct SrvData {
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::uint16_t port = 0;
    Name target;
    friend bool operator==(const SrvData&, const SrvData&) = default;
};
struct TxtData {
    std::vector<std::string> strings;
    friend bool operator==(const TxtData&, const TxtData&) = default;
};
struct AData {
    std::array<std::uint8_t, 4> address{};
    friend bool operator==(const AData&, const AData&) = default;
};
struct AaaaData {
    std::array<std::uint8_t, 16> address{};
    friend bool operator==(const AaaaData&, const AaaaData&) = default;
};
// A record type we do not read; its data was skipped.
struct OtherData {
    friend bool operator==(const OtherData&, const OtherData&) = default;
};

using RecordData = std::variant<OtherData, PtrData, SrvData, TxtData, AData, AaaaData>;

struct Question {
    Name name;
    std::uint16_t type = 0;
    std::uint16_t qclass = class_in;
    bool unicast_response = false;  // the top bit of the class in multicast DNS
    friend bool operator==(const Question&, const Question&) = default;
};

struct ResourceRecord {
    Name name;
    std::uint16_t type = 0;
    std::uint16_t rclass = class_in;
    bool cache_flush = false;  // the top bit of the class in multicast DNS
    std::uint32_t ttl = 0;
    RecordData data;
    friend bool operator==(const ResourceRecord&, const ResourceRecord&) = default;
};

struct Message {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<Question> questions;
    std::vector<ResourceRecord> answers;
    std::vector<ResourceRecord> authorities;
    std::vector<ResourceRecord> additionals;

    bool is_response() const { return (flags & 0x8000) != 0; }
};

// Reads one whole DNS message; any malformed part refuses the message.
std::expected<Message, std::string> parse_message(std::span<const std::uint8_t> bytes);

// A multicast DNS query (id 0, no flags) asking the given questions; refuses a name that cannot
// be written (a label over 63 bytes or an empty one, a name over 255 bytes).
std::expected<std::vector<std::uint8_t>, std::string> encode_query(
    std::span<const Question> questions);

}  // namespace zq_mdns
