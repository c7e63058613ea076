#pragma once
// Modbus TCP framing as pure functions over bytes: request PDUs, the MBAP header around them,
// cutting replies out of a received byte stream, and decoding reply PDUs.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zq_modbus::frame {

enum class FunctionCode : std::uint8_t {
    ReadCoils = 1,
    ReadDiscreteInputs = 2,
    ReadHoldingRegisters = 3,
    ReadInputRegisters = 4,
    WriteSingleCoil = 5,
    WriteSingleRegister = 6,
    WriteMultipleCoils = 15,
    WriteMultipleRegisters = 16,
};

// Function code followed by its data.
using Pdu = std::vector<std::uint8_t>;

Pdu read_request(FunctionCode function, std::uint16_t start, std::uint16_t count);
Pdu write_single_coil(std::uint16_t address, bool on);
Pdu write_single_register(std::uint16_t address, std::uint16_t word);
// At most 1968 coils or 123 registers fit one request.
Pdu write_multiple_coils(std::uint16_t address, std::span<const bool> states);
Pdu write_multiple_registers(std::uint16_t address, std::span<const std::uint16_t> words);

// MBAP header (transaction id, protocol id 0, length, unit id) followed by the PDU.
std::vector<std::uint8_t> encode_adu(std::uint16_t transaction_id, std::uint8_t unit_id,
                                     std::span<const std::uint8_t> pdu);

struct Frame {
    std::uint16_t transaction_id = 0;
    std::uint8_t unit_id = 0;
    Pdu pdu;
};

// Cuts the first complete frame off the front of `received`. No value: more bytes are needed.
// An error: the front cannot be a Modbus TCP header (the stream is out of step).
std::expected<std::optional<Frame>, std::string> take_frame(std::vector<std::uint8_t>& received);

struct ExceptionReply {
    std::uint8_t code = 0;
};
// A read's data as 16-bit words (coils and discrete inputs one 0/1 word per bit, at most as many
// as requested); empty for a write's acknowledgement.
using ReplyWords = std::vector<std::uint16_t>;
using Reply = std::variant<ReplyWords, ExceptionReply>;

// Decodes a reply PDU to a request of `function` for `count` items; an error text when the PDU
// is not a well-formed reply to that request.
std::expected<Reply, std::string> decode_reply(FunctionCode function, std::uint16_t count,
                                               std::span<const std::uint8_t> pdu);

// "IllegalFunction", "IllegalDataAddress", ... or "Custom(n)" for codes without a name.
std::string exception_name(std::uint8_t code);

}  // namespace zq_modbus::frame
