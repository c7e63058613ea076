/*
 * Pins the S7 client's wire format byte for byte, without a socket or a PLC. Request builders are
 * compared with hex written out by hand; reply parsers are fed hand-made bytes and checked for the
 * decoded values or the exact error text. The cases follow a session, from the COTP connection
 * through Setup Communication to Read Var and Write Var. Where the items matter read_reply
 * supplies the header, while the fault tests spell out whole PDUs so that a header field can be
 * wrong.
 */
#include "tags.hpp"

#include <gtest/gtest.h>
#include <test_support/hex.hpp>
#include <zq_s7/frames.hpp>

#include <bit>

namespace {

using s7_testing::tag;
using namespace zq_s7::client;
using test_support::hex;
using zq_s7::types::S7Area;
using zq_s7::types::S7DataType;
using zq_s7::types::S7Tag;
using zq_s7::types::S7Value;

// An acknowledge-data reply to Read Var with the given data items.
Bytes read_reply(std::uint8_t items, std::string_view data) {
    // The data length comes from `data`, but the item count is passed separately, so a test can
    // announce three items and send fewer. The fixed 00 02 is the parameter length: function 04
    // and the count.
    Bytes body = hex(data);
    Bytes out = hex("32 03 00 00 00 02 00 02");
    out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(body.size()));
    out.insert(out.end(), {0x00, 0x00, 0x04, items});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(S7Connect, RequestCarriesRackAndSlotInRemoteTsap) {
    // The last byte of the remote TSAP is rack * 32 + slot, so rack 1, slot 3 gives 0x23.
    EXPECT_EQ(build_cotp_cr(0, 1),
              hex("03 00 00 16 11 E0 00 00 00 01 00 C1 02 01 00 C2 02 01 01 C0 01 0A"));
    EXPECT_EQ(build_cotp_cr(0, 2),
              hex("03 00 00 16 11 E0 00 00 00 01 00 C1 02 01 00 C2 02 01 02 C0 01 0A"));
    EXPECT_EQ(build_cotp_cr(1, 3),
              hex("03 00 00 16 11 E0 00 00 00 01 00 C1 02 01 00 C2 02 01 23 C0 01 0A"));
}

TEST(S7Connect, OnlyConnectionConfirmIsAccepted) {
    EXPECT_TRUE(check_cotp_cc(hex("11 D0 00 01 00 02 00 C0 01 0A")));
    EXPECT_TRUE(check_cotp_cc(hex("05 D0 00 01 00 02")));
    struct Case {
        std::string_view payload;
        std::string_view message;
    };
    for (const Case& c : {
             // The first reply has type byte E0 instead of D0, and the message prints only six of
             // its eight bytes. The second has the right type but is one byte under the six that
             // pass above.
             Case{"11 E0 00 01 00 01 00 C1", "Expected COTP CC, got: [11, E0, 00, 01, 00, 01]"},
             Case{"04 D0 00 01 00", "Expected COTP CC, got: [04, D0, 00, 01, 00]"},
             Case{"", "Expected COTP CC, got: []"},
         }) {
        EXPECT_EQ(check_cotp_cc(hex(c.payload)).error(), c.message) << c.payload;
    }
}

TEST(S7Connect, SetupCommunicationOffers480BytesAnd960Jobs) {
    // 0x01E0 is 480 and 0x03C0, sent twice, is 960; the argument 1 becomes the PDU reference in
    // bytes 4 and 5.
    EXPECT_EQ(build_s7_setup_comm(1), hex("32 01 00 00 00 01 00 08 00 00 F0 00 03 C0 03 C0 01 E0"));
}

TEST(S7Connect, SetupReplyGivesThePduSize) {
    const std::string head = "32 03 00 00 00 01 00 08 00 00 00 00 F0 00 00 01 00 01 ";
    struct Case {
        std::string reply;
        std::uint16_t pdu_size;
    };
    // 240 is taken as offered, 0x0780 (1920) is capped at 960, and zero falls back to 480. The
    // last reply has 17 bytes and no size field, which also means 480 rather than an error.
    for (const Case& c : {Case{head + "00 F0", 240}, Case{head + "07 80", 960},
                          Case{head + "FF FF", 960}, Case{head + "00 00", 480},
                          Case{"32 03 00 00 00 01 00 08 00 00 00 00 F0 00 00 01 00", 480}}) {
        EXPECT_EQ(parse_setup_comm_response(hex(c.reply)), c.pdu_size) << c.reply;
    }
}

TEST(S7Connect, SetupReplyFaults) {
    struct Case {
        std::string_view reply;
        std::string_view message;
    };
    for (const Case& c : {
             Case{"32 03 00 00 00 01 00 08 00 00 00 00 F0 00 00 01",
                  "Setup Comm response too short: 16 bytes"},
             Case{"33 03 00 00 00 01 00 08 00 00 00 00 F0 00 00 01 00 01 00 F0",
                  "Invalid S7 protocol ID: 0x33"},
             Case{"32 03 00 00 00 01 00 08 00 00 81 04 F0 00 00 01 00 01 00 F0",
                  "S7 Setup Comm error: 0x8104"},
         }) {
        EXPECT_EQ(parse_setup_comm_response(hex(c.reply)).error(), c.message);
    }
}

TEST(S7Frame, PduTravelsBehindTpktAndCotpDataHeader) {
    // The TPKT length counts its own header: 4 + 3 + 4 bytes make 0x0B. s7_pdu_of takes input that
    // starts after TPKT, so it drops just the three COTP bytes.
    EXPECT_EQ(frame_s7_pdu(hex("32 01 00 00")), hex("03 00 00 0B 02 F0 80 32 01 00 00"));
    EXPECT_EQ(s7_pdu_of(hex("02 F0 80 32 03"))->size(), 2u);
    EXPECT_EQ(s7_pdu_of(hex("02 F0")).error(), "S7 COTP payload too short");
}

TEST(S7ReadVar, RequestHoldsOneItemPerTag) {
    const std::vector<S7Tag> tags{tag(S7Area::Markers, S7DataType::Word, 5),
                                  tag(S7Area::Inputs, S7DataType::Bit, 2, 3)};
    // An item's address counts bits: byte 5 gives 40 (0x28), and byte 2, bit 3 gives 19 (0x13).
    // The parameter length 0x1A is 2 bytes plus 12 for each item.
    EXPECT_EQ(build_read_var_request(2, tags), hex("32 01 00 00 00 02 00 1A 00 00 04 02"
                                                   " 12 0A 10 04 00 01 00 00 83 00 00 28"
                                                   " 12 0A 10 01 00 01 00 00 81 00 00 13"));
    // Sets the fields that tag() fixes at DB 0 and count 1. Byte 0x1000 becomes bit address
    // 0x8000.
    S7Tag db_bytes = tag(S7Area::DataBlock, S7DataType::Byte, 0x1000);
    db_bytes.db_number = 7;
    db_bytes.count = 4;
    EXPECT_EQ(build_read_var_request(0xFFFF, std::span(&db_bytes, 1)),
              hex("32 01 00 00 FF FF 00 0E 00 00 04 01 12 0A 10 02 00 04 00 07 84 00 80 00"));
}

TEST(S7ReadVar, ItemsDecodeByTagType) {
    const std::vector<S7Tag> tags{
        tag(S7Area::Inputs, S7DataType::Bit, 2, 3), tag(S7Area::Markers, S7DataType::Word, 5),
        tag(S7Area::Markers, S7DataType::Dint, 8), tag(S7Area::Markers, S7DataType::Real, 12),
        tag(S7Area::Outputs, S7DataType::Byte, 1)};
    // An item with an odd number of data bytes is followed by a fill byte, as after the Bit value
    // 01, but the last item has none. Lengths count bits under codes 03 and 04 and bytes under 07:
    // 0x20 for the Dint, 4 for the Real.
    const auto values = parse_read_var_response(read_reply(5,
                                                           "FF 03 00 01 01 00"
                                                           " FF 04 00 10 12 34"
                                                           " FF 04 00 20 FF FF FF FE"
                                                           " FF 07 00 04 3F C0 00 00"
                                                           " FF 04 00 08 AB"),
                                                tags);
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (std::vector<S7Value>{true, std::uint16_t{0x1234}, std::int32_t{-2}, 1.5f,
                                             std::uint8_t{0xAB}}));
}

TEST(S7ReadVar, RefusedItemReadsAsByteZeroAndOthersDecode) {
    const std::vector<S7Tag> tags{tag(S7Area::Markers, S7DataType::Word, 0),
                                  tag(S7Area::Markers, S7DataType::Word, 900),
                                  tag(S7Area::Markers, S7DataType::Word, 2)};
    // The refused item is a bare four-byte header with length 0, so the third starts right behind
    // it. Its zero is a std::uint8_t although the tag is a Word; holding that place keeps the
    // third value aligned with the third tag.
    const auto values = parse_read_var_response(
        read_reply(3, "FF 04 00 10 00 07 0A 00 00 00 FF 04 00 10 00 09"), tags);
    EXPECT_EQ(*values, (std::vector<S7Value>{std::uint16_t{7}, std::uint8_t{0}, std::uint16_t{9}}));
}

TEST(S7ReadVar, ReplyCutShort) {
    const std::vector<S7Tag> words{tag(S7Area::Markers, S7DataType::Word, 0),
                                   tag(S7Area::Markers, S7DataType::Word, 2),
                                   tag(S7Area::Markers, S7DataType::Word, 4)};
    struct Case {
        std::string_view items;
        std::vector<S7Value> values;
    };
    // The result can hold fewer values than there are tags, so callers cannot index it by tag
    // unchecked. In the last case 0A, 00 and 00 each count as a refused item, which gives three
    // zeros.
    for (const Case& c : {
             // items missing altogether: every later tag reads Byte 0
             Case{"FF 04 00 10 00 07", {std::uint16_t{7}, std::uint8_t{0}, std::uint8_t{0}}},
             // an accepted item whose data runs past the end ends the walk
             Case{"FF 04 00 10 00 07 FF 04 00 10 00", {std::uint16_t{7}, std::uint8_t{0}}},
             Case{"FF 04 00", {std::uint8_t{0}}},
             // a refused item with a torn header moves on by one byte
             Case{"0A 00 00", {std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}}},
         }) {
        EXPECT_EQ(parse_read_var_response(read_reply(3, c.items), words), c.values) << c.items;
    }
}

TEST(S7ReadVar, ReplyFaults) {
    const S7Tag word = tag(S7Area::Markers, S7DataType::Word, 0);
    struct Case {
        std::string_view reply;
        std::string_view message;
    };
    for (const Case& c : {
             // At 16 bytes this is one short of the smallest reply that ReplyCutShort still reads.
             // The last case announces 8 parameter bytes, so its data would begin at 12 + 8 = 20,
             // beyond the 19 bytes present.
             Case{"32 03 00 00 00 02 00 02 00 06 00 00 04 01 FF 04",
                  "S7 Read Var response too short"},
             Case{"72 03 00 00 00 02 00 02 00 06 00 00 04 01 FF 04 00 10 00 01",
                  "Invalid S7 protocol ID: 0x72"},
             Case{"32 03 00 00 00 02 00 02 00 00 85 00 04 01 FF 04 00 10 00 01",
                  "S7 Read Var error: 0x8500"},
             Case{"32 03 00 00 00 02 00 08 00 00 00 00 04 01 FF 04 00 10 00",
                  "S7 Read Var response data area too short"},
         }) {
        EXPECT_EQ(parse_read_var_response(hex(c.reply), std::span(&word, 1)).error(), c.message);
    }
}

TEST(S7WriteVar, RequestCarriesTheValueBytes) {
    EXPECT_EQ(build_write_var_request(2, tag(S7Area::Outputs, S7DataType::Bit, 0, 4), true),
              hex("32 01 00 00 00 02 00 0E 00 05 05 01 12 0A 10 01 00 01 00 00 82 00 00 04"
                  " 00 03 00 01 01"));
    struct Case {
        S7DataType type;
        S7Value value;
        std::string_view data_item;
    };
    for (const Case& c : {
             Case{S7DataType::Word, std::uint16_t{0xFFFF}, "00 04 00 10 FF FF"},
             Case{S7DataType::Byte, std::uint8_t{0x7F}, "00 04 00 08 7F"},
             Case{S7DataType::Dint, std::int32_t{-2}, "00 04 00 20 FF FF FF FE"},
             Case{S7DataType::Real, 1.5f, "00 07 00 04 3F C0 00 00"},
             Case{S7DataType::Bit, false, "00 03 00 01 00"},
             // the value decides the bytes, not the addressed element
             Case{S7DataType::Byte, std::int32_t{1}, "00 04 00 20 00 00 00 01"},
         }) {
        // A job header takes 10 bytes, without the two error bytes of a reply, and the parameters
        // take 14, so the data item starts at 24.
        const Bytes request = build_write_var_request(9, tag(S7Area::Markers, c.type, 4), c.value);
        const Bytes data_item(request.begin() + 24, request.end());
        EXPECT_EQ(data_item, hex(c.data_item));
        // The header's data length must follow the size of the value: 5 for a byte, 8 for a
        // std::int32_t.
        EXPECT_EQ(request[8] << 8 | request[9], static_cast<int>(data_item.size()));
    }
}

TEST(S7WriteVar, ReplyOutcome) {
    EXPECT_TRUE(parse_write_var_response(hex("32 03 00 00 00 02 00 02 00 01 00 00 05 01 FF")));
    struct Case {
        std::string_view reply;
        std::string_view message;
    };
    for (const Case& c : {
             // The 8104 reply carries item code FF, so the header error must win over the item's
             // success. The last reply is complete except for the return code in byte 14, which
             // counts as too short.
             Case{"32 03 00 00 00 02 00 02 00 01 00", "S7 Write Var response too short"},
             Case{"31 03 00 00 00 02 00 02 00 01 00 00 05 01 FF", "Invalid S7 protocol ID: 0x31"},
             Case{"32 03 00 00 00 02 00 02 00 01 81 04 05 01 FF", "S7 Write Var error: 0x8104"},
             // the PLC refused the item although the job itself succeeded
             Case{"32 03 00 00 00 02 00 02 00 01 00 00 05 01 0A", "S7 Write Var item error: 0x0A"},
             Case{"32 03 00 00 00 02 00 02 00 01 00 00 05 01 05", "S7 Write Var item error: 0x05"},
             Case{"32 03 00 00 00 02 00 02 00 00 00 00 05 01", "S7 Write Var response too short"},
         }) {
        EXPECT_EQ(parse_write_var_response(hex(c.reply)).error(), c.message) << c.reply;
    }
}

}  // namespace
