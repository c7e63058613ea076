// Our request encodings as tshark's OPC UA dissector reads them: an oracle independent of ours.
#include "zq_opcua/ua/framing.hpp"
#include "zq_opcua/ua/services.hpp"

#include <gtest/gtest.h>
#include <test_support/tcp_capture.hpp>

#include <sstream>

namespace zq_opcua::ua {
namespace {

constexpr std::uint16_t opcua_port = 4840;  // where tshark looks for OPC UA

// The values are chosen to be recognisable in the decoding: the token prints as "dead", the handle
// as 7 and the timeout hint as 10000.
RequestHeader header_with_token() {
    RequestHeader header;
    header.authentication_token = NodeId{0, OpaqueId{{0xDE, 0xAD}}};
    header.request_handle = 7;
    header.timeout_hint_ms = 10'000;
    return header;
}

// Wraps the body in one unsecured chunk on channel 3 with token 4. The capture holds no Hello or
// OpenSecureChannel before it, so the dissector has to read the chunk on its own.
std::string decode_message(std::span<const std::uint8_t> body) {
    test_support::TcpCapture capture(opcua_port);
    capture.client_sent(encode_symmetric_chunk(MessageKind::Message, 3, 4, {2, 2}, body));
    return test_support::tshark_decode(capture);
}

// Each expected line appears in the decoding, in this order, with its indentation ignored.
void expect_lines(const std::string& decoded, const std::vector<std::string>& expected) {
    // One stream serves the whole list, so each search resumes after the previous match. An entry
    // listed twice therefore needs two separate lines in the decoding.
    std::istringstream in(decoded);
    std::string line;
    for (const auto& wanted : expected) {
        bool found = false;
        while (!found && std::getline(in, line)) {
            // On an empty or all-blank line find_first_not_of gives npos, which substr would
            // reject with an exception; the min turns it into the line's size and yields an empty
            // string. The rest must match entirely: "RequestHandle: 7" does not accept
            // "RequestHandle: 70".
            found = line.substr(std::min(line.find_first_not_of(' '), line.size())) == wanted;
        }
        // A failed search has read the stream to its end, so going on would report every later
        // entry too. ASSERT leaves only this helper; the calling test continues.
        ASSERT_TRUE(found) << "missing \"" << wanted << "\" in:\n" << decoded;
    }
}

// The default TransportLimits must print as 65536 and 16777216, so changing those defaults means
// changing this test. Renew is encoded as 1, which tells the field apart from one left at zero.
TEST(Tshark, ReadsOurHelloAndOpenSecureChannel) {
    test_support::TcpCapture capture(opcua_port);
    capture.client_sent(encode_hello(TransportLimits{}, "opc.tcp://127.0.0.1:4840/"));
    capture.client_sent(encode_open_channel_chunk(
        0, {1, 1},
        encode_open_channel_request(
            RequestHeader{}, {ChannelRequestType::Renew, 60'000, MessageSecurityMode::None, {}})));
    expect_lines(test_support::tshark_decode(capture),
                 {"Message Type: HEL", "ReceiveBufferSize: 65536", "MaxMessageSize: 16777216",
                  "EndpointUrl: opc.tcp://127.0.0.1:4840/", "Message Type: OPN",
                  "SecurityPolicyUri: http://opcfoundation.org/UA/SecurityPolicy#None",
                  "SequenceNumber: 1", "NodeId Identifier Numeric: OpenSecureChannelRequest (446)",
                  "SecurityTokenRequestType: Renew (0x00000001)",
                  "MessageSecurityMode: None (0x00000001)", "RequestedLifetime: 60000"});
}

// Only the nodes are set; MaxAge 0, both timestamps and attribute 13 (Value) come from the
// defaults. The attribute is listed twice because each of the two nodes carries its own, after its
// identifier. One string and one numeric node cover both identifier forms.
TEST(Tshark, ReadsOurReadRequest) {
    ReadRequest read;
    read.nodes = {NodeId::string(2, "Memory.7"), NodeId::numeric(0, 2259)};
    expect_lines(decode_message(encode_read_request(header_with_token(), read)),
                 {"NodeId Identifier Numeric: ReadRequest (631)", "Identifier ByteString: dead",
                  "RequestHandle: 7", "TimeoutHint: 10000", "MaxAge: 0",
                  "TimestampsToReturn: Both (0x00000002)", "ArraySize: 2", "Namespace Index: 2",
                  "Identifier String: Memory.7", "AttributeId: Value (0x0000000d)",
                  "Identifier Numeric: 2259", "AttributeId: Value (0x0000000d)"});
}

TEST(Tshark, ReadsOurWriteRequest) {
    // Only the value is present, so the mask must be exactly 0x01; status and both timestamps are
    // left out of the encoding rather than sent as zeros.
    DataValue value{Variant{2.5}, std::nullopt, std::nullopt, std::nullopt};
    auto body = encode_write_request(header_with_token(), {{NodeId::string(2, "Output.4"), value}});
    auto decoded = decode_message(body);
    expect_lines(decoded,
                 {"NodeId Identifier Numeric: WriteRequest (673)", "Identifier String: Output.4",
                  "AttributeId: Value (0x0000000d)", "EncodingMask: 0x01, has value",
                  "Variant Type: Double (0x0b)", "Double: 2.5"});
    // expect_lines can only prove presence, so absence is searched for separately. The "0x" limits
    // the first entry to a printed status code, not the bare word.
    for (const char* absent : {"StatusCode: 0x", "SourceTimestamp", "ServerTimestamp"})
        EXPECT_EQ(decoded.find(absent), std::string::npos) << absent << " in:\n" << decoded;
}

// Covers the two session requests in turn, each in a capture of its own. The expected lines follow
// the order of the fields on the wire, so two swapped fields fail even when both values are right.
TEST(Tshark, ReadsOurSessionRequests) {
    CreateSessionRequest create;
    create.client = {"urn:uaprobe-client", "urn:uaprobe-client", "Uaprobe Client"};
    create.endpoint_url = "opc.tcp://127.0.0.1:4840/";
    create.session_name = "Uaprobe Client Session";
    create.requested_session_timeout_ms = 60'000;
    expect_lines(decode_message(encode_create_session_request(header_with_token(), create)),
                 {"NodeId Identifier Numeric: CreateSessionRequest (461)",
                  "ApplicationUri: urn:uaprobe-client", "Text: Uaprobe Client",
                  "ApplicationType: Client (0x00000001)", "EndpointUrl: opc.tcp://127.0.0.1:4840/",
                  "SessionName: Uaprobe Client Session", "RequestedSessionTimeout: 60000"});

    // The encoder takes the password bytes as given: 01 02 must come out as "0102", with the
    // algorithm's name beside them and no encryption done here. 324 is the numeric id of the
    // binary encoding of UserNameIdentityToken, which precedes the token's fields.
    auto activate = encode_activate_session_request(
        header_with_token(), UserNameIdentity{"username_basic256Sha256",
                                              "operator",
                                              {0x01, 0x02},
                                              "http://www.w3.org/2001/04/xmlenc#rsa-oaep"});
    expect_lines(decode_message(activate),
                 {"NodeId Identifier Numeric: ActivateSessionRequest (467)",
                  "Identifier Numeric: 324", "UserNameIdentityToken: UserNameIdentityToken",
                  "PolicyId: username_basic256Sha256", "UserName: operator", "Password: 0102",
                  "EncryptionAlgorithm: http://www.w3.org/2001/04/xmlenc#rsa-oaep"});
}

}  // namespace
}  // namespace zq_opcua::ua
