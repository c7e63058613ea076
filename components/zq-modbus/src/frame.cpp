/*
 * Builds Modbus TCP requests and takes replies apart, working on bytes alone without I/O or kept
 * state. The request builders start from a function code and two 16-bit fields, and encode_adu
 * puts the header in front. On the way back take_frame cuts whole frames off a receive buffer, and
 * decode_reply checks the PDU against the request's function code before turning it into words or
 * an exception code. All 16-bit fields are big-endian.
 */
#include "zq_modbus/frame.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zq_modbus::frame {
namespace {

// Transaction id, protocol id and length take two bytes each, the unit id one.
constexpr std::size_t header_size = 7;
// The length field counts the unit id and the PDU, whose largest size is 253 bytes.
constexpr std::uint16_t max_length = 254;
// Set in the function code of an exception reply: a refused function 3 comes back as 0x83.
constexpr std::uint8_t exception_flag = 0x80;

// High byte first: 0x1234 is appended as 0x12, 0x34.
void put16(Pdu& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

// Does no bounds check; the caller must know that at + 1 lies inside the span.
std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

Pdu with_header(FunctionCode function, std::uint16_t address, std::uint16_t value) {
    Pdu pdu{static_cast<std::uint8_t>(function)};
    put16(pdu, address);
    put16(pdu, value);
    return pdu;
}

bool reads_bits(FunctionCode function) {
    return function == FunctionCode::ReadCoils || function == FunctionCode::ReadDiscreteInputs;
}

bool reads_registers(FunctionCode function) {
    return function == FunctionCode::ReadHoldingRegisters ||
           function == FunctionCode::ReadInputRegisters;
}

std::expected<Reply, std::string> decode_read_data(FunctionCode function, std::uint16_t count,
                                                   std::span<const std::uint8_t> pdu) {
    // The second byte counts the data bytes after it: two registers give a count of 4 and a PDU of
    // 6 bytes. The size is tested first because pdu[1] does not exist in a shorter PDU.
    if (pdu.size() < 2 || pdu.size() != 2u + pdu[1]) {
        return std::unexpected("invalid reply: byte count does not match its length");
    }
    auto data = pdu.subspan(2);
    ReplyWords words;
    if (reads_bits(function)) {
        // Bits arrive padded to whole bytes: for ten coils in two bytes, the count drops the six
        // padding bits. A reply with fewer bits than requested gives fewer words, not an error.
        std::size_t bits = std::min<std::size_t>(count, data.size() * 8);
        // The lowest bit of a byte comes first, so item 9 is bit 1 of the second byte.
        for (std::size_t i = 0; i < bits; ++i) words.push_back((data[i / 8] >> (i % 8)) & 1);
        return words;
    }
    // The number of registers is not compared with `count`; ModbusClient::read checks each tag
    // against the words that came.
    if (data.size() % 2 != 0) return std::unexpected("invalid reply: odd register byte count");
    for (std::size_t at = 0; at < data.size(); at += 2) words.push_back(get16(data, at));
    return words;
}

}  // namespace

Pdu read_request(FunctionCode function, std::uint16_t start, std::uint16_t count) {
    return with_header(function, start, count);
}

Pdu write_single_coil(std::uint16_t address, bool on) {
    // These are the two values the protocol defines for a single coil.
    return with_header(FunctionCode::WriteSingleCoil, address, on ? 0xFF00 : 0x0000);
}

Pdu write_single_register(std::uint16_t address, std::uint16_t word) {
    return with_header(FunctionCode::WriteSingleRegister, address, word);
}

Pdu write_multiple_coils(std::uint16_t address, std::span<const bool> states) {
    Pdu pdu = with_header(FunctionCode::WriteMultipleCoils, address,
                          static_cast<std::uint16_t>(states.size()));
    // Rounds up to whole bytes: 8 states need one byte, 9 need two.
    std::size_t byte_count = (states.size() + 7) / 8;
    pdu.push_back(static_cast<std::uint8_t>(byte_count));
    std::size_t first = pdu.size();
    pdu.resize(first + byte_count, 0);
    for (std::size_t i = 0; i < states.size(); ++i) {
        // Packs the lowest bit first, as decode_read_data unpacks: of nine states, 0, 2 and 8
        // being on gives the bytes 0x05, 0x01.
        if (states[i]) pdu[first + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    return pdu;
}

Pdu write_multiple_registers(std::uint16_t address, std::span<const std::uint16_t> words) {
    Pdu pdu = with_header(FunctionCode::WriteMultipleRegisters, address,
                          static_cast<std::uint16_t>(words.size()));
    // The byte count has a single byte: 123 words give 246, but from 128 words on it would wrap.
    pdu.push_back(static_cast<std::uint8_t>(words.size() * 2));
    for (auto word : words) put16(pdu, word);
    return pdu;
}

std::vector<std::uint8_t> encode_adu(std::uint16_t transaction_id, std::uint8_t unit_id,
                                     std::span<const std::uint8_t> pdu) {
    std::vector<std::uint8_t> adu;
    adu.reserve(header_size + pdu.size());
    put16(adu, transaction_id);
    put16(adu, 0);
    // The length covers the unit id as well: a 5-byte read request gives length 6 and an ADU of 12
    // bytes.
    put16(adu, static_cast<std::uint16_t>(pdu.size() + 1));
    adu.push_back(unit_id);
    adu.insert(adu.end(), pdu.begin(), pdu.end());
    return adu;
}

// Changes `received` only when a whole frame comes out, so the caller can append more bytes and
// call again. After an error the bytes are still there and the caller has to discard them.
std::expected<std::optional<Frame>, std::string> take_frame(std::vector<std::uint8_t>& received) {
    if (received.size() < header_size) return std::nullopt;
    std::uint16_t protocol = get16(received, 2);
    std::uint16_t length = get16(received, 4);
    // The header is judged before the body has arrived, so a stream out of step fails at once
    // instead of waiting for bytes that may never come.
    if (protocol != 0) {
        return std::unexpected(fmt::format("invalid reply: protocol identifier {}", protocol));
    }
    // The smallest frame holds the unit id and a function code, hence 2.
    if (length < 2 || length > max_length) {
        return std::unexpected(fmt::format("invalid reply: length {}", length));
    }
    // The length starts counting at the unit id, the header's last byte: length 5 means 6 + 5 = 11
    // bytes in all.
    std::size_t total = header_size - 1 + length;
    if (received.size() < total) return std::nullopt;
    Frame frame{get16(received, 0), received[6],
                Pdu(received.begin() + header_size, received.begin() + total)};
    received.erase(received.begin(), received.begin() + total);
    return frame;
}

std::expected<Reply, std::string> decode_reply(FunctionCode function, std::uint16_t count,
                                               std::span<const std::uint8_t> pdu) {
    auto code = static_cast<std::uint8_t>(function);
    if (pdu.empty()) return std::unexpected("invalid reply: empty");
    if (pdu[0] == (code | exception_flag)) {
        if (pdu.size() != 2) return std::unexpected("invalid reply: malformed exception");
        return ExceptionReply{pdu[1]};
    }
    if (pdu[0] != code) {
        return std::unexpected(
            fmt::format("invalid reply: function code {} to a request of {}", pdu[0], code));
    }
    if (reads_bits(function) || reads_registers(function)) {
        return decode_read_data(function, count, pdu);
    }
    // A write is acknowledged with the function code, the address and a value or count: 1 + 2 + 2
    // bytes.
    if (pdu.size() != 5) return std::unexpected("invalid reply: malformed write acknowledgement");
    return ReplyWords{};
}

std::string exception_name(std::uint8_t code) {
    switch (code) {
        case 1:
            return "IllegalFunction";
        case 2:
            return "IllegalDataAddress";
        case 3:
            return "IllegalDataValue";
        case 4:
            return "ServerDeviceFailure";
        case 5:
            return "Acknowledge";
        case 6:
            return "ServerDeviceBusy";
        case 8:
            return "MemoryParityError";
        case 10:
            return "GatewayPathUnavailable";
        case 11:
            return "GatewayTargetDevice";
        // Also takes the gaps between the named codes, so 7 gives "Custom(7)".
        default:
            return fmt::format("Custom({})", code);
    }
}

}  // namespace zq_modbus::frame
