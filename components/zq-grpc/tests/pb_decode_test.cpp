/*
 * Feeds hand-written wire bytes to the reply decoders and compares the resulting records, or the
 * exact error texts, with what is expected. A key byte is the field number times 8 plus the wire
 * type, so 08 is field 1 as a varint and 1A is field 3 as a length-delimited value. Each test
 * first asserts whether decoding succeeded and only then reads the record or the error. Because
 * error texts are compared in full, a change to their wording or to the field path in front of
 * them shows up here.
 */
#include <gtest/gtest.h>
#include <test_support/hex.hpp>
#include <zq_grpc/pb.hpp>

namespace pb = zq_grpc::pb;
using test_support::hex;

// A nested message that never arrived stays absent; it does not become a present record full of
// defaults.
TEST(PbDecode, NoBytesIsEveryFieldAtItsDefault) {
    auto state = pb::decode_runtime_state(hex(""));
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(*state, pb::RuntimeState{});
    auto deploy = pb::decode_deploy_response(hex(""));
    ASSERT_TRUE(deploy.has_value());
    EXPECT_FALSE(deploy->new_state.has_value());
}

TEST(PbDecode, RuntimeStateReadsEveryField) {
    // status -2 (ten bytes), cycle_count 300, doubles 1.0 / 0.5 / 2.0, error_message "ok".
    auto state = pb::decode_runtime_state(
        hex("08 FE FF FF FF FF FF FF FF FF 01 10 AC 02 19 00 00 00 00 00 00 F0 3F"
            "21 00 00 00 00 00 00 E0 3F 29 00 00 00 00 00 00 00 40 32 02 6F 6B"));
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(*state, (pb::RuntimeState{-2, 300, 1.0, 0.5, 2.0, "ok"}));
}

TEST(PbDecode, FieldsInAnyOrderTheLastScalarWins) {
    // Field 6 comes before field 1, and both occur twice: "a" then "b", and 2 then 5.
    auto state = pb::decode_runtime_state(hex("32 01 61 08 02 08 05 32 01 62"));
    ASSERT_TRUE(state.has_value()) << state.error();
    EXPECT_EQ(state->status, 5);
    EXPECT_EQ(state->error_message, "b");
}

TEST(PbDecode, DeployResponseWithAndWithoutItsState) {
    auto bare = pb::decode_deploy_response(hex("08 01"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->success);
    EXPECT_EQ(bare->error_message, "");
    EXPECT_FALSE(bare->new_state.has_value());

    auto full = pb::decode_deploy_response(hex("08 01 12 02 68 69 1A 02 08 03"));
    // 1A 02 opens field 3 with two bytes, and these are a message of their own: 08 03, status 3.
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->error_message, "hi");
    ASSERT_TRUE(full->new_state.has_value());
    EXPECT_EQ(full->new_state->status, 3);

    // An empty nested message is present, at its defaults.
    auto empty_state = pb::decode_deploy_response(hex("1A 00"));
    ASSERT_TRUE(empty_state.has_value());
    EXPECT_EQ(empty_state->new_state, pb::RuntimeState{});
}

TEST(PbDecode, NestedMessageArrivingTwiceIsMerged) {
    // new_state {status 3} then new_state {cycle_count 7}.
    auto merged = pb::decode_deploy_response(hex("1A 02 08 03 1A 02 10 07"));
    ASSERT_TRUE(merged.has_value()) << merged.error();
    EXPECT_EQ(merged->new_state, (pb::RuntimeState{3, 7, 0, 0, 0, ""}));
}

TEST(PbDecode, UnknownFieldsOfEveryWireTypeAreSkipped) {
    // Known fields stand between and after the unknown ones, so a skip of the wrong length would
    // lose or garble them. 7B opens group 15 and 7C closes it. The payload FF FF is not valid
    // UTF-8, which must not matter in a field that is skipped.
    auto reply =
        pb::decode_deploy_response(hex("7A 02 FF FF"                 // field 15, length-delimited
                                       "08 01"                       // success
                                       "78 96 01"                    // field 15, varint
                                       "79 01 02 03 04 05 06 07 08"  // field 15, 64-bit
                                       "7D 01 02 03 04"              // field 15, 32-bit
                                       "7B 08 01 7C"  // field 15 as a group holding a varint
                                       "12 01 65 1A 02 08 04"));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_TRUE(reply->success);
    EXPECT_EQ(reply->error_message, "e");
    EXPECT_EQ(reply->new_state->status, 4);
}

TEST(PbDecode, ForceResponseReadsEveryVariableValueMember) {
    using V = pb::VariableValue;
    // value_bytes holds only the innermost message; the loop below wraps it in an update and then
    // in a reply.
    struct Case {
        const char* value_bytes;
        V expected;
    };
    // The keys run from 08 for field 1 to 48 for field 9. The last case, with no bytes, is a value
    // that is present but has no member set.
    const Case cases[] = {
        {"08 01", V::boolean(true)},
        {"08 00", V::boolean(false)},
        {"10 07", V{V::Value(std::in_place_index<V::int_value>, 7)}},
        {"18 FF FF FF FF FF FF FF FF FF 01", V::dint(-1)},
        {"25 00 00 C0 3F", V::real(1.5f)},
        {"2A 02 6F 6E", V::string("on")},
        {"30 FF 01", V{V::Value(std::in_place_index<V::byte_value>, 255u)}},
        {"38 FF FF 03", V{V::Value(std::in_place_index<V::word_value>, 65535u)}},
        {"40 E8 07", V{V::Value(std::in_place_index<V::time_value>, 1000)}},
        {"48 FF FF FF FF 0F", V{V::Value(std::in_place_index<V::dword_value>, UINT32_MAX)}},
        // A later member replaces an earlier one.
        {"18 05 08 01", V::boolean(true)},
        {"", V{}},
    };
    for (const Case& c : cases) {
        const pb::Bytes value = hex(c.value_bytes);
        // Messages are built from the inside out, because a length can be written only once its
        // content is complete. "0A 01 78" is the name "x", and 1A opens the field that holds the
        // value.
        pb::Bytes update = hex("0A 01 78 1A");
        // A single length byte works only below 128. The longest value here has 11 bytes, which
        // makes an update of 16, so neither length needs a second byte.
        update.push_back(static_cast<std::uint8_t>(value.size()));
        update.insert(update.end(), value.begin(), value.end());
        pb::Bytes reply = hex("08 01 1A");
        reply.push_back(static_cast<std::uint8_t>(update.size()));
        reply.insert(reply.end(), update.begin(), update.end());

        auto decoded = pb::decode_force_response(reply);
        ASSERT_TRUE(decoded.has_value()) << c.value_bytes << ": " << decoded.error();
        ASSERT_TRUE(decoded->current.has_value());
        EXPECT_EQ(decoded->current->name, "x");
        // Compares an optional with a plain value, so an absent value would not equal even the
        // empty V{} of the last case.
        EXPECT_EQ(decoded->current->current, c.expected) << c.value_bytes;
    }
}

TEST(PbDecode, VariableUpdateReadsItsTextsAndTimestamp) {
    // 1A 13 announces an update of 19 bytes. It has no field 3, hence the nullopt, and its last
    // field is the five-byte varint for 1000000000.
    auto decoded = pb::decode_force_response(
        hex("12 03 62 61 64 1A 13 0A 01 76 12 04 44 49 4E 54 22 02 6F 6B 28 80 94 EB DC 03"));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_FALSE(decoded->success);
    EXPECT_EQ(decoded->error_message, "bad");
    EXPECT_EQ(decoded->current, (pb::VariableUpdate{"v", "DINT", std::nullopt, "ok", 1000000000}));
}

TEST(PbDecode, MalformedRepliesFailWithAReason) {
    struct Case {
        const char* bytes;
        const char* error;
    };
    // Some of these need working out. In the overlong varint, nine bytes carry 63 bits, so the 02
    // in the tenth would set bit 64. "32 05 61" announces five bytes and has one. ED A0 80 encodes
    // the surrogate U+D800. 0E is field 1 with type 6, which does not exist. 84 01 is 132, or 16 *
    // 8 + 4: the end of group 16, while group 15 is open.
    const Case cases[] = {
        {"0A 01 00",
         "failed to decode RuntimeState: status: wire type length-delimited, "
         "expected varint"},
        {"09 00 00 00 00 00 00 00 00",
         "failed to decode RuntimeState: status: wire type 64-bit, expected varint"},
        {"1D 00 00 00 00",
         "failed to decode RuntimeState: last_cycle_ms: wire type 32-bit, expected 64-bit"},
        {"08", "failed to decode RuntimeState: truncated varint"},
        {"08 FF FF FF FF FF FF FF FF FF 02",
         "failed to decode RuntimeState: varint longer than "
         "64 bits"},
        {"32 05 61", "failed to decode RuntimeState: truncated message"},
        {"32 01 FF", "failed to decode RuntimeState: error_message: invalid UTF-8 in string"},
        {"32 03 ED A0 80", "failed to decode RuntimeState: error_message: invalid UTF-8 in string"},
        {"00", "failed to decode RuntimeState: invalid field number 0"},
        {"0E", "failed to decode RuntimeState: invalid wire type 6 for field 1"},
        {"7C", "failed to decode RuntimeState: unexpected end of group 15"},
        {"7B 08 01", "failed to decode RuntimeState: unterminated group 15"},
        {"7B 84 01", "failed to decode RuntimeState: end of group 16 inside group 15"},
    };
    for (const Case& c : cases) {
        auto decoded = pb::decode_runtime_state(hex(c.bytes));
        ASSERT_FALSE(decoded.has_value()) << c.bytes;
        EXPECT_EQ(decoded.error(), c.error) << c.bytes;
    }
}

TEST(PbDecode, ErrorsInsideNestedMessagesNameTheirPath) {
    // The real value needs four bytes, but its message ends after two. This error names the nested
    // fields that lead to the place, not real_value itself.
    auto decoded = pb::decode_force_response(hex("1A 05 1A 03 25 00 00"));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(),
              "failed to decode ForceResponse: current: current: truncated message");
    // 20 is field 4 with the varint type. Here the key was read in full, so the path also names
    // real_value.
    auto wrong = pb::decode_force_response(hex("1A 04 1A 02 20 01"));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(),
              "failed to decode ForceResponse: current: current: real_value: wire "
              "type varint, expected 32-bit");
}

TEST(PbDecode, DeeplyNestedUnknownGroupsAreRefused) {
    pb::Bytes deep;
    // Every group is closed again, so the bytes are well formed and depth is the only reason to
    // refuse them. The test shows that 100 levels are too many, not where the limit lies.
    for (int i = 0; i < 100; ++i) deep.push_back(0x7B);
    for (int i = 0; i < 100; ++i) deep.push_back(0x7C);
    auto decoded = pb::decode_runtime_state(deep);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), "failed to decode RuntimeState: groups nested too deeply");
}
