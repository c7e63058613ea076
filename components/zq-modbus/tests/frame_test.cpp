/*
 * Checks the byte layout of Modbus TCP frames without a connection. Requests are built as PDUs,
 * which encode_adu wraps with the header; for replies, take_frame cuts whole frames from the front
 * of a receive buffer and decode_reply interprets the PDU. Both of these separate failure from
 * success, and success has two forms: a frame or not enough bytes yet, and data words or an
 * exception reply.
 */
#include "zq_modbus/frame.hpp"

#include <gtest/gtest.h>

namespace {

using namespace zq_modbus::frame;
using Bytes = std::vector<std::uint8_t>;

// The header's length field is 6: one unit byte plus the five-byte PDU. Numbers go high byte
// first, so address 1005 is 0x03 0xED.
TEST(ModbusFrame, RequestsHaveTheirWireBytes) {
    EXPECT_EQ(encode_adu(0x0102, 7, read_request(FunctionCode::ReadHoldingRegisters, 1005, 1)),
              (Bytes{0x01, 0x02, 0, 0, 0, 6, 7, 0x03, 0x03, 0xED, 0x00, 0x01}));
    EXPECT_EQ(read_request(FunctionCode::ReadCoils, 10, 3), (Bytes{0x01, 0, 10, 0, 3}));
    EXPECT_EQ(write_single_coil(4, true), (Bytes{0x05, 0, 4, 0xFF, 0x00}));
    EXPECT_EQ(write_single_coil(4, false), (Bytes{0x05, 0, 4, 0x00, 0x00}));
    EXPECT_EQ(write_single_register(0x1234, 0xBEEF), (Bytes{0x06, 0x12, 0x34, 0xBE, 0xEF}));
    // Coils are packed with the first one in the lowest bit. Numbers 0, 2 and 3 give 1 + 4 + 8 =
    // 0x0D, and the ninth needs a second byte, so the byte count is 2.
    const bool coils[] = {true, false, true, true, false, false, false, false, true};
    EXPECT_EQ(write_multiple_coils(19, coils), (Bytes{0x0F, 0, 19, 0, 9, 2, 0x0D, 0x01}));
    const std::uint16_t words[] = {0xFFFF, 0xFFFB};
    EXPECT_EQ(write_multiple_registers(11, words),
              (Bytes{0x10, 0, 11, 0, 2, 4, 0xFF, 0xFF, 0xFF, 0xFB}));
}

// take_frame removes what it returns: a length of 5 makes the first frame 11 bytes, which leaves 6
// of the 17.
TEST(ModbusFrame, CutsFramesOutOfAByteStream) {
    Bytes received{0, 9,  0, 0, 0, 5, 1, 0x03, 2, 0x12, 0x34,  // one whole frame
                   0, 10, 0, 0, 0, 3};                         // the head of the next
    auto first = take_frame(received);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->transaction_id, 9);
    EXPECT_EQ((*first)->unit_id, 1);
    EXPECT_EQ((*first)->pdu, (Bytes{0x03, 2, 0x12, 0x34}));
    EXPECT_EQ(received.size(), 6u);

    // An incomplete frame is a success without a value and leaves the buffer alone, so the bytes
    // added next complete the same header.
    auto partial = take_frame(received);
    ASSERT_TRUE(partial);
    EXPECT_FALSE(*partial);
    received.insert(received.end(), {1, 0x86, 2});
    auto second = take_frame(received);
    ASSERT_TRUE(second && *second);
    EXPECT_EQ((*second)->pdu, (Bytes{0x86, 2}));
    EXPECT_TRUE(received.empty());
}

// These fail the outer result, unlike a frame that is still incomplete. More bytes could not
// repair such a header.
TEST(ModbusFrame, RejectsHeadersThatCannotBeModbus) {
    const Bytes cases[] = {
        {0, 1, 0, 1, 0, 3, 1, 3, 0},  // protocol identifier 1
        {0, 1, 0, 0, 0, 1, 1},        // length 1 leaves no function code
        {0, 1, 0, 0, 0x01, 0x00, 1},  // length 256 is longer than any Modbus frame
    };
    // Each case is copied, because take_frame takes its buffer by reference and may change it.
    for (Bytes received : cases) EXPECT_FALSE(take_frame(received)) << received.size();
}

// The count matters for coils: ten were asked for, so the six spare bits of the second byte are
// dropped. A write acknowledgement carries no data and decodes to an empty word list.
TEST(ModbusFrame, DecodesReadData) {
    auto registers =
        decode_reply(FunctionCode::ReadHoldingRegisters, 2, Bytes{0x03, 4, 0x00, 0x01, 0xFF, 0xFF});
    ASSERT_TRUE(registers);
    EXPECT_EQ(std::get<ReplyWords>(*registers), (ReplyWords{1, 0xFFFF}));

    // Bits come least significant first, one word each, as many as were asked for.
    auto coils = decode_reply(FunctionCode::ReadCoils, 10, Bytes{0x01, 2, 0b1000'0101, 0b10});
    ASSERT_TRUE(coils);
    EXPECT_EQ(std::get<ReplyWords>(*coils), (ReplyWords{1, 0, 1, 0, 0, 0, 0, 1, 0, 1}));

    auto acknowledged = decode_reply(FunctionCode::WriteSingleRegister, 1, Bytes{6, 0, 1, 0, 5});
    ASSERT_TRUE(acknowledged);
    EXPECT_TRUE(std::get<ReplyWords>(*acknowledged).empty());
}

// An exception reply has the request's function code with the top bit set, 0x06 | 0x80 = 0x86. It
// counts as a well-formed reply, so the result is a success holding the code, even one without a
// name such as 12.
TEST(ModbusFrame, DecodesExceptionsWithAnyCode) {
    auto rejected = decode_reply(FunctionCode::WriteSingleRegister, 1, Bytes{0x86, 12});
    ASSERT_TRUE(rejected);
    EXPECT_EQ(std::get<ExceptionReply>(*rejected).code, 12);
}

// The pieces must agree with each other: a byte count of 4 needs four bytes after it, and
// registers need an even count. The write acknowledgement ends before its address and value are
// complete.
TEST(ModbusFrame, RejectsMalformedReplies) {
    struct Case {
        FunctionCode function;
        Bytes pdu;
    };
    const Case cases[] = {
        {FunctionCode::ReadHoldingRegisters, {}},
        {FunctionCode::ReadHoldingRegisters, {0x04, 2, 0, 1}},     // other function
        {FunctionCode::ReadHoldingRegisters, {0x03, 4, 0, 1}},     // byte count too large
        {FunctionCode::ReadHoldingRegisters, {0x03, 3, 0, 1, 2}},  // half a register
        {FunctionCode::ReadHoldingRegisters, {0x83}},              // exception without code
        {FunctionCode::ReadCoils, {0x01}},
        {FunctionCode::WriteSingleCoil, {0x05, 0, 1}},
    };
    for (const auto& [function, pdu] : cases) {
        EXPECT_FALSE(decode_reply(function, 1, pdu)) << pdu.size();
    }
}

// Codes without a name, including the gaps at 7 and 9 and the ends 0 and 255, keep their number in
// the text.
TEST(ModbusFrame, NamesExceptionCodes) {
    const std::pair<int, const char*> cases[] = {
        {1, "IllegalFunction"},
        {2, "IllegalDataAddress"},
        {3, "IllegalDataValue"},
        {4, "ServerDeviceFailure"},
        {5, "Acknowledge"},
        {6, "ServerDeviceBusy"},
        {7, "Custom(7)"},
        {8, "MemoryParityError"},
        {9, "Custom(9)"},
        {10, "GatewayPathUnavailable"},
        {11, "GatewayTargetDevice"},
        {12, "Custom(12)"},
        {0, "Custom(0)"},
        {255, "Custom(255)"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(exception_name(static_cast<std::uint8_t>(code)), name);
    }
}

}  // namespace
