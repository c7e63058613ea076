/*
 * Encodes requests and single values and compares the bytes, as hex text, with sequences worked
 * out by hand. The tests build tables of cases and hand them to one shared check; the last test
 * looks at the size and first bytes of a long message instead.
 */
#include <gtest/gtest.h>
#include <test_support/hex.hpp>
#include <zq_grpc/pb.hpp>

#include <cmath>

namespace pb = zq_grpc::pb;
using test_support::to_hex;

namespace {

// The bytes are encoded while the table is being built, so the check only compares; the label
// tells which case failed.
struct Case {
    const char* what;
    pb::Bytes bytes;
    const char* expected;
};

void expect_cases(const std::vector<Case>& cases) {
    // EXPECT rather than ASSERT, so one wrong case does not hide those after it.
    for (const Case& c : cases) EXPECT_EQ(to_hex(c.bytes), c.expected) << c.what;
}

pb::ForceRequest force_x(pb::VariableValue value) {
    return {"x", std::move(value)};
}

}  // namespace

TEST(PbEncode, ForceRequestCarriesNameThenNestedValue) {
    expect_cases({
        {"dint 5", pb::encode(force_x(pb::VariableValue::dint(5))), "0A 01 78 12 02 18 05"},
        {"bool true", pb::encode(force_x(pb::VariableValue::boolean(true))),
         "0A 01 78 12 02 08 01"},
        {"real 2.5", pb::encode(force_x(pb::VariableValue::real(2.5f))),
         "0A 01 78 12 05 25 00 00 20 40"},
        {"string", pb::encode(force_x(pb::VariableValue::string("on"))),
         "0A 01 78 12 04 2A 02 6F 6E"},
        // The nested message is written even when it encodes to nothing.
        {"no member", pb::encode(force_x(pb::VariableValue{})), "0A 01 78 12 00"},
        {"empty name", pb::encode(pb::ForceRequest{"", pb::VariableValue::dint(1)}), "12 02 18 01"},
        {"no value", pb::encode(pb::ForceRequest{"x", std::nullopt}), "0A 01 78"},
    });
}

// For a oneof, a member at its default differs from no member at all, and leaving it out would
// lose that difference.
TEST(PbEncode, TheSetMemberIsWrittenEvenAtItsDefault) {
    expect_cases({
        {"bool false", pb::encode(pb::VariableValue::boolean(false)), "08 00"},
        {"dint 0", pb::encode(pb::VariableValue::dint(0)), "18 00"},
        {"empty string", pb::encode(pb::VariableValue::string("")), "2A 00"},
        {"real 0", pb::encode(pb::VariableValue::real(0.0f)), "25 00 00 00 00"},
        {"none", pb::encode(pb::VariableValue{}), ""},
    });
}

TEST(PbEncode, Int32IsSignExtendedAndUint32ZeroExtended) {
    using V = pb::VariableValue;
    // -1 widens to 64 one bits: nine FF bytes carry 63 of them and 01 the last. The largest uint32
    // stays at 32 bits, 28 in four bytes and four in 0F.
    expect_cases({
        {"dint -1", pb::encode(V::dint(-1)), "18 FF FF FF FF FF FF FF FF FF 01"},
        {"dint min", pb::encode(V::dint(INT32_MIN)), "18 80 80 80 80 F8 FF FF FF FF 01"},
        {"dint max", pb::encode(V::dint(INT32_MAX)), "18 FF FF FF FF 07"},
        {"time -2", pb::encode(V{V::Value(std::in_place_index<V::time_value>, -2)}),
         "40 FE FF FF FF FF FF FF FF FF 01"},
        {"dword max", pb::encode(V{V::Value(std::in_place_index<V::dword_value>, UINT32_MAX)}),
         "48 FF FF FF FF 0F"},
        {"real 1.5", pb::encode(V::real(1.5f)), "25 00 00 C0 3F"},
        {"real -inf", pb::encode(V::real(-INFINITY)), "25 00 00 80 FF"},
    });
}

TEST(PbEncode, RequestsLeaveDefaultFieldsOut) {
    // An empty text leaves its whole field out, key included, so these messages can shrink to no
    // bytes.
    expect_cases({
        {"empty", pb::encode(pb::Empty{}), ""},
        {"unforce", pb::encode(pb::UnforceRequest{"ab"}), "0A 02 61 62"},
        {"unforce, empty name", pb::encode(pb::UnforceRequest{""}), ""},
        {"start", pb::encode(pb::StartConfig{R"({"a":1})"}), "0A 07 7B 22 61 22 3A 31 7D"},
        {"start, empty", pb::encode(pb::StartConfig{""}), ""},
        {"deploy", pb::encode(pb::DeployRequest{{1, 2, 3}, "{}"}), "0A 03 01 02 03 12 02 7B 7D"},
        {"deploy, no bytecode", pb::encode(pb::DeployRequest{{}, "{}"}), "12 02 7B 7D"},
        {"deploy, nothing", pb::encode(pb::DeployRequest{}), ""},
    });
}

TEST(PbEncode, LengthsAbove127TakeTwoVarintBytes) {
    const pb::Bytes bytes = pb::encode(pb::DeployRequest{pb::Bytes(300, 0xAB), ""});
    // One key byte and two length bytes precede the 300 of content. It is an ASSERT because
    // first(3) below requires at least three bytes.
    ASSERT_EQ(bytes.size(), 3u + 300u);
    EXPECT_EQ(to_hex(std::span(bytes).first(3)), "0A AC 02");
}
