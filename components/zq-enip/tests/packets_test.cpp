/*
 * Fixes the wire format of the packet functions byte by byte, without a socket. The tests work
 * from the outside in: the 24-byte encapsulation header, the SendRRData item list, symbolic paths
 * and tag requests, then the encoding and decoding of values and the parsing of replies.
 * Multi-byte fields are little-endian. Malformed input must come back as an error, and its exact
 * text is compared because it tells which part was short or unexpected.
 */
#include <gtest/gtest.h>
#include <test_support/hex.hpp>
#include <zq_enip/packets.hpp>

namespace {

using namespace zq_enip::packets;
using test_support::hex;
using zq_enip::types::CipValue;

// Appends to its own copy of the first argument, so a caller's buffer stays unchanged.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(EnipHeader, CarriesCommandLengthSessionAndNextSenderContext) {
    const Bytes first = build_enip_header(register_session_command, 0, register_session_payload());
    // The result holds header and payload together, and the length field follows from the payload:
    // 2 for AA BB.
    const Bytes second = build_enip_header(send_rr_data_command, 0x11223344, hex("AA BB"));
    const auto context = [](const Bytes& packet) {
        return parse_enip_header(
                   std::span<const std::uint8_t, header_size>(packet.data(), header_size))
            .sender_context;
    };
    // Only the difference is checked, because the counter is shared by the whole process and other
    // tests may have advanced it.
    EXPECT_EQ(context(second), context(first) + 1);
    const Bytes context_bytes(first.begin() + 12, first.begin() + 20);
    // The comparison leaves out bytes 12 to 19, where the sender context sits, since its value
    // depends on how many headers came before.
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 12), hex("65 00 04 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(Bytes(first.begin() + 20, first.end()), hex("00 00 00 00 01 00 00 00"));
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 12),
              hex("6F 00 02 00 44 33 22 11 00 00 00 00"));
    EXPECT_EQ(Bytes(second.begin() + 24, second.end()), hex("AA BB"));
}

TEST(EnipHeader, ParsesWhatItEncodes) {
    // Each field has a value of its own, so two swapped fields cannot go unnoticed. The length
    // 0x1234 does not fit the empty payload, which shows that encode_enip_packet writes the header
    // as given instead of computing the length.
    const EnipHeader header{.command = 0x6F,
                            .length = 0x1234,
                            .session_handle = 0xDEADBEEF,
                            .status = 0x69,
                            .sender_context = 0x0102030405060708,
                            .options = 5};
    const Bytes packet = encode_enip_packet(header, {});
    EXPECT_EQ(packet,
              hex("6F 00 34 12 EF BE AD DE 69 00 00 00 08 07 06 05 04 03 02 01 05 00 00 00"));
    const EnipHeader back =
        parse_enip_header(std::span<const std::uint8_t, header_size>(packet.data(), header_size));
    EXPECT_EQ(back.command, header.command);
    EXPECT_EQ(back.length, header.length);
    EXPECT_EQ(back.session_handle, header.session_handle);
    EXPECT_EQ(back.status, header.status);
    EXPECT_EQ(back.sender_context, header.sender_context);
    EXPECT_EQ(back.options, header.options);
}

TEST(EnipSendRRData, WrapsTheRequestInNullAddressAndUnconnectedDataItems) {
    // The item count of 2 includes the empty address item, and the data item's length, 08 00,
    // covers only the CIP request.
    EXPECT_EQ(send_rr_data_payload(hex("4C 02 91 02 49 35 01 00")),
              hex("00 00 00 00 00 00 02 00 00 00 00 00 B2 00 08 00 4C 02 91 02 49 35 01 00"));
}

TEST(EnipSendRRData, LocatesTheCipReply) {
    const Bytes body = hex("00 00 00 00 00 00 02 00 00 00 00 00 B2 00 02 00 CD 00");
    const auto reply = cip_reply_of(body);
    EXPECT_EQ(Bytes(reply->begin(), reply->end()), hex("CD 00"));
    // an address item with content is skipped by its length
    const Bytes with_address =
        hex("00 00 00 00 00 00 02 00 A1 00 04 00 01 02 03 04 B1 00 01 00 99");
    // Address item A1 has length 4, so the search moves past 01 02 03 04 to item B1, whose single
    // byte 99 is the reply. Both B1 and B2 thus pass as data items.
    EXPECT_EQ(cip_reply_of(with_address)->size(), 1u);
    struct Case {
        std::string_view body;
        std::string_view message;
    };
    // In order: 11 bytes where the fixed part needs 12; a data item header of 3 bytes instead of
    // 4; an address length of 4 that swallows the data item header and leaves only CD 00; and a
    // data item that claims 5 bytes with 2 present.
    for (const Case& c : {
             Case{"00 00 00 00 00 00 02 00 00 00 00", "SendRRData response too short"},
             Case{"00 00 00 00 00 00 02 00 00 00 00 00 B2 00 02",
                  "No data item in SendRRData response"},
             Case{"00 00 00 00 00 00 02 00 00 00 04 00 B2 00 02 00 CD 00",
                  "No data item in SendRRData response"},
             Case{"00 00 00 00 00 00 02 00 00 00 00 00 B2 00 05 00 CD 00",
                  "Data item truncated in SendRRData response"},
         }) {
        EXPECT_EQ(cip_reply_of(hex(c.body)).error(), c.message) << c.body;
    }
}

TEST(EnipPath, OneSymbolSegmentPaddedToEvenLength) {
    EXPECT_EQ(build_symbolic_path("I5"), hex("91 02 49 35"));
    // The count stays 3 while a zero byte pads the segment to 6 bytes; the pad is not part of the
    // name.
    EXPECT_EQ(build_symbolic_path("M10"), hex("91 03 4D 31 30 00"));
    EXPECT_EQ(build_symbolic_path("I0_3"), hex("91 04 49 30 5F 33"));
    // Dots and brackets get no special treatment: the whole name is one segment of 6 characters.
    EXPECT_EQ(build_symbolic_path("a.b[1]"), hex("91 06 61 2E 62 5B 31 5D"));
    // A length of 301 does not fit the one-byte count, so that byte is 0 and a 16-bit count
    // follows: 2D 01 is 0x012D, or 301. The odd length then adds one pad byte.
    const std::string long_name(301, 'x');
    const Bytes path = build_symbolic_path(long_name);
    EXPECT_EQ(Bytes(path.begin(), path.begin() + 4), hex("91 00 2D 01"));
    EXPECT_EQ(path.size(), 4u + 301u + 1u);
    EXPECT_EQ(path.back(), 0x00);
}

TEST(EnipTagRequest, ReadAndWriteLayouts) {
    EXPECT_EQ(build_read_tag_request("I5", 1), hex("4C 02 91 02 49 35 01 00"));
    // The byte after the service counts the path in 16-bit words, so a padded path of 6 bytes
    // gives 03.
    EXPECT_EQ(build_read_tag_request("M10", 1), hex("4C 03 91 03 4D 31 30 00 01 00"));
    EXPECT_EQ(build_write_tag_request("O3", std::int32_t{1}, 1),
              hex("4D 02 91 02 4F 33 C4 00 01 00 01 00 00 00"));
    EXPECT_EQ(build_write_tag_request("O3", true, 1),
              hex("4D 02 91 02 4F 33 C1 00 01 00 FF 00 00 00"));
}

TEST(EnipValues, EncodingPerKind) {
    struct Case {
        CipValue value;
        std::uint8_t code;
        std::string_view data;
    };
    // BOOL, SINT and short byte arrays are filled with zeros to 4 bytes, so SINT -2 is FE 00 00 00
    // and is not sign-extended. INT keeps its 2 bytes, and the array of 6 is sent as it is. REAL
    // 1.5 is 0x3FC00000, hence 00 00 C0 3F.
    for (const Case& c : {
             Case{true, 0xC1, "FF 00 00 00"},
             Case{false, 0xC1, "00 00 00 00"},
             Case{std::int8_t{-2}, 0xC2, "FE 00 00 00"},
             Case{std::int16_t{-2}, 0xC3, "FE FF"},
             Case{std::int32_t{0x01020304}, 0xC4, "04 03 02 01"},
             Case{1.5f, 0xCA, "00 00 C0 3F"},
             Case{Bytes{1, 2}, 0xD3, "01 02 00 00"},
             Case{Bytes{1, 2, 3, 4, 5, 6}, 0xD3, "01 02 03 04 05 06"},
         }) {
        const EncodedValue encoded = encode_cip_value(c.value);
        EXPECT_EQ(encoded.type_code, c.code);
        EXPECT_EQ(encoded.data, hex(c.data));
    }
}

TEST(EnipValues, StringsTravelWithA16BitCountAndAtMost82Bytes) {
    const EncodedValue hello = encode_cip_value(std::string("hello"));
    EXPECT_EQ(hello.type_code, 0xD0);
    EXPECT_EQ(hello.data, hex("05 00 68 65 6C 6C 6F"));
    EXPECT_EQ(encode_cip_value(std::string()).data, hex("00 00"));
    // 82 is 0x52. Count and text are cut together, so the count still matches the bytes that
    // follow.
    EXPECT_EQ(encode_cip_value(std::string(100, 'a')).data, concat(hex("52 00"), Bytes(82, 'a')));
}

TEST(EnipValues, DecodingPerTypeCode) {
    struct Case {
        std::uint8_t code;
        std::string_view data;
        CipValue value;
    };
    // Bytes beyond the value's size are ignored, and a BOOL byte of 02 still counts as true. LINT
    // comes back as 8 raw bytes, while codes A0 and C7 return all the data, even when there is
    // none. In a STRING, each ill-formed UTF-8 piece becomes one U+FFFD: the lone FF, and the
    // unfinished E2 82. The expected literal is split before B because the hex escape would
    // otherwise take B in as another digit.
    for (const Case& c : {
             Case{0xC1, "00", false},
             Case{0xC1, "02 FF", true},
             Case{0xC2, "FF", std::int8_t{-1}},
             Case{0xC3, "FE FF", std::int16_t{-2}},
             Case{0xC4, "FE FF FF FF 00", std::int32_t{-2}},
             Case{0xC5, "01 02 03 04 05 06 07 08 09", Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
             Case{0xCA, "00 00 C0 3F", 1.5f},
             Case{0xD0, "05 00 68 65 6C 6C 6F", std::string("hello")},
             Case{0xD0, "0A 00 61 62 63 64 65 66 67 68 69 6A", std::string("abcdefghij")},
             Case{0xD0, "00 00", std::string()},
             Case{0xD0, "02 00 48 69 00 00", std::string("Hi")},
             Case{0xD0, "05 00 41 FF 42 E2 82",
                  std::string("A\xEF\xBF\xBD"
                              "B\xEF\xBF\xBD")},
             Case{0xD0, "03 00 E2 82 AC", std::string("\xE2\x82\xAC")},
             Case{0xD3, "01 02 03 04 05", Bytes{1, 2, 3, 4}},
             Case{0xA0, "01 02 03", Bytes{1, 2, 3}},
             Case{0xC7, "", Bytes{}},
         }) {
        // The code is widened to int for printing, since a uint8_t would be written as a
        // character.
        EXPECT_EQ(decode_cip_value(c.code, hex(c.data)), c.value)
            << std::hex << int{c.code} << " " << c.data;
    }
}

TEST(EnipValues, ShortDataNamesTheType) {
    struct Case {
        std::uint8_t code;
        std::string_view data;
        std::string_view message;
    };
    // The fixed-size types are each one byte short, such as 7 of 8 for LINT. STRING can fail in
    // two ways: fewer than 2 count bytes, or a count larger than the rest, as 10 against 6; the
    // text is then refused, not shortened.
    for (const Case& c : {
             Case{0xC1, "", "No data for BOOL"},
             Case{0xC2, "", "No data for SINT"},
             Case{0xC3, "01", "Not enough data for INT"},
             Case{0xC4, "01 02 03", "Not enough data for DINT"},
             Case{0xC5, "01 02 03 04 05 06 07", "Not enough data for LINT"},
             Case{0xCA, "00 00 C0", "Not enough data for REAL"},
             Case{0xD0, "02", "Not enough data for STRING header"},
             Case{0xD0, "0A 00 48 65 6C 6C 6F 21", "STRING length 10 exceeds the 6 bytes of data"},
             Case{0xD3, "01 02 03", "Not enough data for DWORD"},
         }) {
        EXPECT_EQ(decode_cip_value(c.code, hex(c.data)).error(), c.message);
    }
}

TEST(EnipTagReply, ReadOutcomes) {
    EXPECT_EQ(parse_read_tag_response(hex("CC 00 00 00 C4 00 2A 00 00 00")),
              CipValue{std::int32_t{42}});
    // Status 06 with data is accepted for a read, whereas WriteOutcomes below expects the same
    // status to be an error.
    EXPECT_EQ(parse_read_tag_response(hex("CC 00 06 00 C3 00 07 00")), CipValue{std::int16_t{7}});
    struct Case {
        std::string_view reply;
        std::string_view message;
    };
    // A reply needs a 4-byte head and then a 2-byte type code, so 3, 4 and 5 bytes fail before any
    // decoding. The last case gets past both checks and fails in the value, with 2 of a DINT's 4
    // bytes; the decoder's message comes through unchanged.
    for (const Case& c : {
             Case{"CC 00 05 00", "CIP Read Tag error: status=0x05, no additional status"},
             Case{"CC 00 04 01 05 00", "CIP Read Tag error: status=0x04, additional status=0x0005"},
             Case{"CC 00 00", "Read tag response too short (3 bytes)"},
             Case{"CC 00 00 00", "Read tag response missing type/data"},
             Case{"CC 00 00 00 C4", "Read tag response missing type/data"},
             Case{"CD 00 00 00 C4 00 01 00 00 00", "Unexpected CIP service reply: 0xCD"},
             Case{"CC 00 00 00 C4 00 01 00", "Not enough data for DINT"},
         }) {
        EXPECT_EQ(parse_read_tag_response(hex(c.reply)).error(), c.message) << c.reply;
    }
}

TEST(EnipTagReply, WriteOutcomes) {
    EXPECT_TRUE(parse_write_tag_response(hex("CD 00 00 00")));
    struct Case {
        std::string_view reply;
        std::string_view message;
    };
    // Byte 3 counts the additional status words. With 2 words only the first, 07 21, is reported,
    // as 0x2107. With 1 word announced but a single byte present, the message says it was cut
    // short.
    for (const Case& c : {
             Case{"CD 00 FF 01 07 21",
                  "CIP Write Tag error: status=0xFF, additional status=0x2107"},
             Case{"CD 00 FF 02 07 21 01 00",
                  "CIP Write Tag error: status=0xFF, additional status=0x2107"},
             Case{"CD 00 06 00", "CIP Write Tag error: status=0x06, no additional status"},
             Case{"CD 00 0A 01 05",
                  "CIP Write Tag error: status=0x0A, additional status cut short"},
             Case{"CD 00 00", "Write tag response too short"},
             Case{"CC 00 00 00", "Unexpected CIP service reply: 0xCC"},
         }) {
        EXPECT_EQ(parse_write_tag_response(hex(c.reply)).error(), c.message) << c.reply;
    }
}

}  // namespace
