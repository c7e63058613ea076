/*
 * Pins the OPC UA binary encoding by comparing values with literal byte strings. Most round-trip
 * tests write a value, compare the hex text, then read the same bytes back and check that nothing
 * is left over. Others feed the reader malformed, skipped or nested input and check its ok() flag
 * and remaining() count. The last tests cover time ticks and status code names.
 */
#include "zq_opcua/ua/binary_reader.hpp"
#include "zq_opcua/ua/binary_writer.hpp"

#include <gtest/gtest.h>
#include <test_support/hex.hpp>

#include <cmath>
#include <limits>

namespace zq_opcua::ua {
namespace {

using test_support::hex;
using test_support::to_hex;

// The bytes are compared as text with the output of to_hex, so they need its exact form:
// upper-case digits with single spaces.
struct NodeIdCase {
    NodeId id;
    std::string bytes;
};

// The numeric cases sit around the size limits. Namespace 0 with an id up to 255 takes two bytes,
// and 2259 = 0x08D3 needs the four-byte form. Namespace 256 no longer fits that form's single
// namespace byte, and 70000 = 0x11170 exceeds its 16-bit id, so both use the seven-byte form.
TEST(NodeIdEncoding, UsesTheSmallestFormAndReadsBack) {
    const NodeIdCase cases[] = {
        {NodeId::numeric(0, 85), "00 55"},
        {NodeId::numeric(0, 2259), "01 00 D3 08"},
        {NodeId::numeric(2, 255), "01 02 FF 00"},
        {NodeId::numeric(256, 1), "02 00 01 01 00 00 00"},
        {NodeId::numeric(0, 70000), "02 00 00 70 11 01 00"},
        {NodeId::string(2, "Memory.7"), "03 02 00 08 00 00 00 4D 65 6D 6F 72 79 2E 37"},
        {NodeId::string(1, ""), "03 01 00 00 00 00 00"},
        {NodeId{3, OpaqueId{{0xAB, 0xCD}}}, "05 03 00 02 00 00 00 AB CD"},
        {NodeId{1, Guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
         "04 01 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"},
    };
    for (const auto& c : cases) {
        BinaryWriter out;
        out.node_id(c.id);
        EXPECT_EQ(to_hex(out.bytes()), c.bytes);
        auto bytes = hex(c.bytes);
        BinaryReader in(bytes);
        EXPECT_EQ(in.node_id(), c.id) << c.bytes;
        EXPECT_TRUE(in.ok());
        // Reading back an equal value is not enough; leftover bytes would shift every field that
        // follows in a real message.
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(NodeIdEncoding, ExpandedFormDropsNamespaceUriAndServerIndex) {
    // C1 is the four-byte form 01 plus the flags 0x80 for a namespace URI and 0x40 for a server
    // index. Namespace 2 and id 42 follow, then the string "abc" and the index 7, which must be
    // consumed although they are dropped.
    auto bytes = hex("C1 02 2A 00  03 00 00 00 61 62 63  07 00 00 00");
    BinaryReader in(bytes);
    EXPECT_EQ(in.expanded_node_id(), NodeId::numeric(2, 42));
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(NodeIdEncoding, RejectsUnknownEncodingByte) {
    // The encoding forms run from 00 to 05, so 06 is the first unknown one.
    auto bytes = hex("06 00 00");
    BinaryReader in(bytes);
    in.node_id();
    EXPECT_FALSE(in.ok());
}

struct VariantCase {
    Variant value;
    std::string bytes;
};

// The first byte is the type id and the value follows in little-endian order, for example 0xBEEF
// as EF BE. The explicit integer types in the cases matter, since they choose the variant
// alternative and with it the id.
TEST(VariantEncoding, ScalarsRoundTripWithTheirTypeIds) {
    const VariantCase cases[] = {
        {Variant{}, "00"},
        {true, "01 01"},
        {std::int8_t{-2}, "02 FE"},
        {std::uint8_t{200}, "03 C8"},
        {std::int16_t{-2}, "04 FE FF"},
        {std::uint16_t{0xBEEF}, "05 EF BE"},
        {std::int32_t{-2}, "06 FE FF FF FF"},
        {std::uint32_t{4000000000u}, "07 00 28 6B EE"},
        {std::int64_t{5000000000}, "08 00 F2 05 2A 01 00 00 00"},
        {std::uint64_t{1}, "09 01 00 00 00 00 00 00 00"},
        {1.5f, "0A 00 00 C0 3F"},
        {2.5, "0B 00 00 00 00 00 00 04 40"},
        {std::string("hi"), "0C 02 00 00 00 68 69"},
        {DateTime{DateTime::unix_epoch_ticks}, "0D 00 80 3E D5 DE B1 9D 01"},
    };
    for (const auto& c : cases) {
        BinaryWriter out;
        out.variant(c.value);
        EXPECT_EQ(to_hex(out.bytes()), c.bytes);
        auto bytes = hex(c.bytes);
        BinaryReader in(bytes);
        EXPECT_EQ(in.variant(), c.value) << c.bytes;
        EXPECT_TRUE(in.ok());
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(VariantEncoding, NullStringReadsAsEmpty) {
    // A length of -1 marks a null string; the reader does not keep it apart from an empty one.
    auto bytes = hex("0C FF FF FF FF");
    BinaryReader in(bytes);
    EXPECT_EQ(in.variant(), Variant{std::string()});
    EXPECT_TRUE(in.ok());
}

// These values come back as OtherVariant, but their length must still be worked out exactly. In 86
// the bit 0x80 marks an array of type 6; C6 adds 0x40, so a list of dimensions follows the
// elements.
TEST(VariantEncoding, OtherTypesAndArraysAreSkippedWhole) {
    const std::string cases[] = {
        "13 00 00 34 80",                                      // StatusCode
        "0E 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10",  // Guid
        "0F 02 00 00 00 AA BB",                                // ByteString
        "14 01 00 01 00 00 00 41",                             // QualifiedName
        "15 03 02 00 00 00 65 6E 01 00 00 00 78",              // LocalizedText
        "16 01 00 41 01 01 03 00 00 00 01 02 03",              // ExtensionObject with binary body
        "18 06 07 00 00 00",                                   // Variant in a Variant
        "86 02 00 00 00 01 00 00 00 02 00 00 00",              // Int32 array
        "C6 01 00 00 00 05 00 00 00 01 00 00 00 01 00 00 00",  // matrix
        "8C FF FF FF FF",                                      // null String array
    };
    for (const auto& text : cases) {
        auto bytes = hex(text);
        bytes.push_back(0x99);  // the byte after the variant stays unread
        BinaryReader in(bytes);
        auto value = in.variant();
        EXPECT_TRUE(std::holds_alternative<OtherVariant>(value)) << text;
        EXPECT_TRUE(in.ok()) << text;
        EXPECT_EQ(in.remaining(), 1u) << text;
    }
}

// A failed reader is also expected to report no remaining bytes, even when it stopped in the
// middle of the input.
TEST(VariantEncoding, MalformedInputFailsTheReader) {
    const std::string cases[] = {
        "",                            // nothing
        "06 01 02",                    // Int32 cut short
        "0C 05 00 00 00 61",           // String longer than the bytes
        "1A",                          // type id 26 does not exist
        "86 FF FF FF 7F 00",           // array longer than the bytes
        "C6 00 00 00 00 FF FF 00 00",  // dimensions longer than the bytes
    };
    for (const auto& text : cases) {
        auto bytes = hex(text);
        BinaryReader in(bytes);
        in.variant();
        EXPECT_FALSE(in.ok()) << text;
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(VariantEncoding, DeepNestingFailsInsteadOfRecursing) {
    // Each 0x18 opens another variant, so this input asks for 10,000 levels; the reader has to
    // give up with an error before the stack runs out.
    std::vector<std::uint8_t> bytes(10'000, 0x18);  // Variant in Variant in ...
    BinaryReader in(bytes);
    in.variant();
    EXPECT_FALSE(in.ok());
}

// Mask 3F sets all six fields. The bytes do not follow the bit order: the source picoseconds (bit
// 0x10) come right after the source timestamp, ahead of the server timestamp (bit 0x08). The
// picoseconds, 0A 00 and 0B 00, are read past and not checked.
TEST(DataValueEncoding, FieldsFollowTheMaskIncludingPicoseconds) {
    // value Double 2.5, status Bad, source timestamp + picoseconds, server timestamp + picoseconds
    auto bytes =
        hex("3F 0B 00 00 00 00 00 00 04 40  00 00 34 80  01 00 00 00 00 00 00 00 "
            "0A 00  02 00 00 00 00 00 00 00  0B 00");
    BinaryReader in(bytes);
    auto value = in.data_value();
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(value.value, Variant{2.5});
    EXPECT_EQ(value.status, StatusCode{0x80340000u});
    EXPECT_EQ(value.source_timestamp, DateTime{1});
    EXPECT_EQ(value.server_timestamp, DateTime{2});

    BinaryWriter out;
    // Absent optionals leave their bits clear: value 0x01 plus source timestamp 0x04 gives the
    // mask 05.
    out.data_value({Variant{std::int32_t{7}}, std::nullopt, DateTime{1}, std::nullopt});
    EXPECT_EQ(to_hex(out.bytes()), "05 06 07 00 00 00 01 00 00 00 00 00 00 00");
}

// Mask 02 announces a status alone, so value must be unset and not merely hold an empty Variant.
TEST(DataValueEncoding, EmptyMaskHasNoValue) {
    auto bytes = hex("02 00 00 34 80");
    BinaryReader in(bytes);
    auto value = in.data_value();
    EXPECT_TRUE(in.ok());
    EXPECT_FALSE(value.value);
    EXPECT_EQ(value.status, StatusCode{0x80340000u});
}

// Mask 7F sets all seven fields: four 32-bit integers, the string "x", a status code and a nested
// info, which has its own mask 01 and one integer. The final AA lies outside and must be the one
// byte left.
TEST(DiagnosticInfo, SkipsEveryFieldAndInnerInfos) {
    auto bytes =
        hex("7F 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 "
            "01 00 00 00 78  00 00 34 80  01 05 00 00 00  AA");
    BinaryReader in(bytes);
    in.skip_diagnostic_info();
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 1u);
}

TEST(Primitives, FloatsAndNonFiniteValuesKeepTheirBits) {
    BinaryWriter out;
    out.f64(std::numeric_limits<double>::infinity());
    out.f32(std::nanf(""));
    auto bytes = out.take();
    BinaryReader in(bytes);
    EXPECT_TRUE(std::isinf(in.f64()));
    // NaN compares unequal to itself, so the test asks for the class of the value and not for
    // equality.
    EXPECT_TRUE(std::isnan(in.f32()));
}

// A default time_point is the Unix epoch. Ticks are 100 ns long, so one second later adds
// 10,000,000.
TEST(DateTimeTicks, CountsFrom1601) {
    EXPECT_EQ(DateTime::from(std::chrono::system_clock::time_point{}).ticks,
              DateTime::unix_epoch_ticks);
    EXPECT_EQ(DateTime::from(std::chrono::system_clock::time_point{std::chrono::seconds(1)}).ticks,
              DateTime::unix_epoch_ticks + 10'000'000);
}

struct StatusCase {
    std::uint32_t code;
    std::string name;
    Severity severity;
};

// Covers each way a name is found: exact entries, 0x80340400 through its base code, and
// hexadecimal text for codes without an entry. 0x00000480 shows that an exact entry beats its base
// "Good".
TEST(StatusCodes, NamesAndSeverities) {
    const StatusCase cases[] = {
        {0x00000000u, "Good", Severity::Good},
        {0x80340000u, "BadNodeIdUnknown", Severity::Bad},
        {0x80740000u, "BadTypeMismatch", Severity::Bad},
        {0x40920000u, "UncertainInitialValue", Severity::Uncertain},
        {0x408F0000u, "UncertainNoCommunicationLastUsableValue", Severity::Uncertain},
        {0x80340400u, "BadNodeIdUnknown", Severity::Bad},  // info bits set
        {0x00000480u, "GoodWithOverflowBit", Severity::Good},
        {0x80BA0000u, "0x80BA0000", Severity::Bad},
        {0xC0000000u, "0xC0000000", Severity::Bad},
    };
    for (const auto& c : cases) {
        StatusCode code{c.code};
        EXPECT_EQ(code.name(), c.name);
        // Formatting through fmt must give the same text as name().
        EXPECT_EQ(fmt::format("{}", code), c.name);
        EXPECT_EQ(code.severity(), c.severity) << c.name;
    }
}

}  // namespace
}  // namespace zq_opcua::ua
