/*
 * Checks the encoders and decoders of OPC UA service messages against bytes written out by hand,
 * with no server involved. Requests are encoded from one fixed header and compared as hex text,
 * which evens out the spacing of the literals and keeps failures readable. Responses go the other
 * way: a header built from a type id and a result is joined with a body and decoded. Numbers are
 * little-endian throughout, so the bytes 00 00 34 80 stand for 0x80340000.
 */
#include "zq_opcua/ua/services.hpp"

#include <gtest/gtest.h>
#include <test_support/hex.hpp>

namespace zq_opcua::ua {
namespace {

using test_support::hex;
using test_support::to_hex;

// Must stay in step with sample_header(): the handle 1 appears as 01 00 00 00 and the timeout
// 10000, which is 0x2710, as 10 27 00 00.
constexpr std::string_view request_header_bytes =
    "00 00  00 00 00 00 00 00 00 00  01 00 00 00  00 00 00 00  FF FF FF FF  10 27 00 00  00 00 00";

RequestHeader sample_header() {
    RequestHeader header;
    header.request_handle = 1;
    header.timeout_hint_ms = 10'000;
    return header;
}

// The result is given in wire order, so 00 00 25 80 means status 0x80250000; the default of four
// zero bytes is Good.
std::string response_header(std::string_view type_id, std::string_view result = "00 00 00 00") {
    return fmt::format("{} 01 00 00 00 00 00 00 00 01 00 00 00 {} 00 FF FF FF FF 00 00 00", type_id,
                       result);
}

// The name Memory.7 has eight characters, hence the length 08 00 00 00 before its bytes.
TEST(ReadRequest, OneItemPerNodeWithAttributeValueAndBothTimestamps) {
    ReadRequest request;
    request.nodes = {NodeId::string(2, "Memory.7")};
    auto bytes = encode_read_request(sample_header(), request);
    EXPECT_EQ(to_hex(bytes),
              to_hex(hex(fmt::format("01 00 77 02 {} "
                                     "00 00 00 00 00 00 00 00  02 00 00 00  01 00 00 00 "
                                     "03 02 00 08 00 00 00 4D 65 6D 6F 72 79 2E 37 "
                                     "0D 00 00 00  FF FF FF FF  00 00 FF FF FF FF",
                                     request_header_bytes))));
}

// Each item starts with a mask of the fields that follow: 01 announces a value, 02 only a status.
// The second item therefore has a bad status and no value, yet the response as a whole succeeds.
TEST(ReadResponse, GivesTheDataValuesInOrder) {
    auto bytes = hex(response_header("01 00 7A 02") +
                     " 03 00 00 00  01 0B 00 00 00 00 00 00 04 40  02 00 00 34 80 "
                     " 01 0C 02 00 00 00 68 69  FF FF FF FF");
    auto response = decode_read_response(bytes);
    ASSERT_TRUE(response) << response.error().name();
    ASSERT_EQ(response->results.size(), 3u);
    EXPECT_EQ(response->results[0].value, Variant{2.5});
    EXPECT_FALSE(response->results[1].value);
    EXPECT_EQ(response->results[1].status, StatusCode{0x80340000u});
    EXPECT_EQ(response->results[2].value, Variant{std::string("hi")});
}

// A length of FF FF FF FF is -1, the encoding of a null array; it decodes to an empty list and not
// to an error.
TEST(ReadResponse, AbsentResultListIsEmpty) {
    auto response =
        decode_read_response(hex(response_header("01 00 7A 02") + " FF FF FF FF FF FF FF FF"));
    ASSERT_TRUE(response);
    EXPECT_TRUE(response->results.empty());
}

struct FailureCase {
    std::string bytes;
    StatusCode status;
};

TEST(Responses, FailWithTheServiceResultOrADecodingError) {
    // The third case hands a write response to the read decoder. The fourth announces two items
    // but ends after the type byte of the first, and the fifth stops inside the header; both must
    // give an error instead of reading past the end.
    const FailureCase cases[] = {
        {response_header("01 00 8D 01", "00 00 25 80"), StatusCode{0x80250000u}},  // ServiceFault
        {response_header("01 00 7A 02", "00 00 0A 80") + " 00 00 00 00 00 00 00 00",
         StatusCode{0x800A0000u}},  // Bad result
        {response_header("01 00 A4 02") + " 00 00 00 00 00 00 00 00", status::bad_unknown_response},
        {response_header("01 00 7A 02") + " 02 00 00 00 01 0B", status::bad_decoding_error},
        {"01 00 7A 02 00", status::bad_decoding_error},
    };
    for (const auto& c : cases) {
        auto response = decode_read_response(hex(c.bytes));
        ASSERT_FALSE(response) << c.bytes;
        EXPECT_EQ(response.error(), c.status) << c.bytes;
    }
}

// The mask 05 is 01 for the value plus 04 for the source timestamp; the two empty members add
// neither a mask bit nor bytes.
TEST(WriteRequest, CarriesTheDataValueOfAttributeValue) {
    DataValue value{Variant{2.5}, std::nullopt, DateTime{1}, std::nullopt};
    auto bytes = encode_write_request(sample_header(), {{NodeId::numeric(2, 5), value}});
    EXPECT_EQ(
        to_hex(bytes),
        to_hex(hex(fmt::format("01 00 A1 02 {} 01 00 00 00  01 02 05 00  0D 00 00 00  FF FF FF FF "
                               "05 0B 00 00 00 00 00 00 04 40 01 00 00 00 00 00 00 00",
                               request_header_bytes))));
}

// The item status 0x40920000 has 01 in its top two bits, which is Uncertain. A status of an item
// does not fail the response, unlike the result in the header.
TEST(WriteResponse, GivesThePerItemStatusCodes) {
    auto response = decode_write_response(
        hex(response_header("01 00 A4 02") + " 01 00 00 00 00 00 92 40  00 00 00 00"));
    ASSERT_TRUE(response);
    ASSERT_EQ(response->results.size(), 1u);
    EXPECT_EQ(response->results[0].severity(), Severity::Uncertain);
}

TEST(ActivateSessionRequest, WrapsTheIdentityTokenInAnExtensionObject) {
    auto anonymous = encode_activate_session_request(sample_header(), AnonymousIdentity{"anon"});
    EXPECT_EQ(
        to_hex(anonymous),
        to_hex(hex(fmt::format("01 00 D3 01 {}  FF FF FF FF FF FF FF FF  00 00 00 00  00 00 00 00 "
                               "01 00 41 01 01 08 00 00 00 04 00 00 00 61 6E 6F 6E "
                               "FF FF FF FF FF FF FF FF",
                               request_header_bytes))));
    // The 29 bytes are four strings with a 4-byte length each: 4+1 for u, 4+2 for me, 4+2 for the
    // password bytes and 4+8 for the address. Only this part is searched for, as the test above it
    // covers the rest of the message.
    auto user = encode_activate_session_request(
        sample_header(), UserNameIdentity{"u", "me", {0x01, 0x02}, "http://x"});
    EXPECT_NE(to_hex(user).find("01 00 44 01 01 1D 00 00 00 "  // UserNameIdentityToken, 29 bytes
                                "01 00 00 00 75 02 00 00 00 6D 65 02 00 00 00 01 02 "
                                "08 00 00 00 68 74 74 70 3A 2F 2F 78"),
              std::string::npos);
}

// Channel 5 and token 9 differ so that swapped fields would show; 60 EA 00 00 is 0xEA60, or 60000
// ms.
TEST(OpenChannelResponse, GivesTheToken) {
    auto response = decode_open_channel_response(hex(
        response_header("01 00 C1 01") +
        " 00 00 00 00  05 00 00 00 09 00 00 00 01 00 00 00 00 00 00 00 60 EA 00 00  FF FF FF FF"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->token.channel_id, 5u);
    EXPECT_EQ(response->token.token_id, 9u);
    EXPECT_EQ(response->token.revised_lifetime_ms, 60'000u);
}

}  // namespace
}  // namespace zq_opcua::ua
