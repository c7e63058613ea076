/*
 * Turns a list of questions into the bytes of one multicast DNS query. encode_query writes a
 * twelve-byte header and then each question, with put_name for the name and put_u16 for the 16-bit
 * fields, high byte first. One name that cannot be written fails the whole query, and the bytes
 * built so far are dropped.
 */
#include "zq_mdns/dns_message.hpp"

#include <fmt/format.h>

namespace zq_mdns {
namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

std::expected<void, std::string> put_name(std::vector<std::uint8_t>& out, const Name& name) {
    std::size_t wire_length = 1;
    for (const std::string& label : name.labels) {
        // An empty label would come out as the zero byte that ends a name and cut the name short.
        if (label.empty() || label.size() > max_label_length) {
            return std::unexpected(
                fmt::format("cannot write the label \"{}\" of {} bytes", label, label.size()));
        }
        // Each label also costs its length byte: _http._tcp.local takes 1 + 6 + 5 + 6 = 18 bytes.
        wire_length += 1 + label.size();
        if (wire_length > max_name_length) {
            return std::unexpected(fmt::format("name {} is longer than 255 bytes", to_text(name)));
        }
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
    return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_query(
    std::span<const Question> questions) {
    if (questions.size() > 0xFFFF) return std::unexpected("too many questions for one query");
    std::vector<std::uint8_t> out;
    put_u16(out, 0);  // id: multicast DNS queries carry none
    put_u16(out, 0);  // flags: a standard query
    put_u16(out, static_cast<std::uint16_t>(questions.size()));
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, 0);
    for (const Question& question : questions) {
        if (auto written = put_name(out, question.name); !written) {
            return std::unexpected(written.error());
        }
        put_u16(out, question.type);
        // The top bit of the class field asks for a unicast answer, so class 1 becomes 0x8001.
        put_u16(out, static_cast<std::uint16_t>(question.qclass |
                                                (question.unicast_response ? 0x8000 : 0)));
    }
    return out;
}

}  // namespace zq_mdns
