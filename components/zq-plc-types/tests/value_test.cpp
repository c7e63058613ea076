/*
 * Pins down the value semantics of `PlcValue`: a kind and its payload survive construction,
 * equality looks at both, and a write through one value never shows in another. The copy tests
 * write through the `mutable_` accessors of a copy and then read the source through the const
 * accessors. Others check that a sole owner keeps its storage on a write, and that threads can
 * copy and modify values built from the same array. The last test ties the numeric order of
 * `ValueKind` to its two name tables.
 */
#include "value_cases.hpp"

#include <gtest/gtest.h>
#include <zq_plc_types/value.hpp>

#include <thread>
#include <vector>

namespace zq_plc_types {
namespace {

TEST(PlcValue, ScalarsKeepKindAndPayload) {
    // A default-constructed value is a Dint holding 0, not an empty state, so `kind()` has an
    // answer even before the first assignment.
    EXPECT_EQ(PlcValue().kind(), ValueKind::Dint);
    EXPECT_EQ(PlcValue().as_dint(), 0);
    EXPECT_TRUE(PlcValue::boolean(true).as_bool());
    EXPECT_EQ(PlcValue::byte(200).as_byte(), 200);
    EXPECT_EQ(PlcValue::int_(-32768).as_int(), -32768);
    EXPECT_EQ(PlcValue::dint(-5).as_dint(), -5);
    EXPECT_EQ(PlcValue::real(1.5f).as_real(), 1.5f);
    EXPECT_EQ(PlcValue::time(1500).as_time(), 1500);
    EXPECT_EQ(PlcValue::word(65535).as_word(), 65535);
    EXPECT_EQ(PlcValue::dword(4294967295u).as_dword(), 4294967295u);
    EXPECT_EQ(PlcValue::time(7).kind(), ValueKind::Time);
    EXPECT_EQ(PlcValue::enumeration("Red").text(), "Red");
    EXPECT_EQ(PlcValue::enumeration("Red").kind(), ValueKind::Enum);
}

TEST(PlcValue, ScalarValueIsSmall) {
    // A tag and an 8-byte payload: the interpreter's stack copies it like a register.
    EXPECT_LE(sizeof(PlcValue), 16u);
}

TEST(PlcValue, EqualityComparesVariantAndPayload) {
    EXPECT_EQ(PlcValue::int_(1), PlcValue::int_(1));
    EXPECT_NE(PlcValue::int_(1), PlcValue::dint(1));
    EXPECT_NE(PlcValue::string("a"), PlcValue::enumeration("a"));
    // NaN differs from itself under floating-point rules, so equality must compare reals as
    // numbers; a bytewise comparison of the payloads would fail here.
    EXPECT_NE(PlcValue::real(std::numeric_limits<float>::quiet_NaN()),
              PlcValue::real(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(PlcValue::structure({{"a", PlcValue::array({PlcValue::byte(1)})}}),
              PlcValue::structure({{"a", PlcValue::array({PlcValue::byte(1)})}}));
    // Field names count in struct equality: the payloads match here and only "a" against "b"
    // differs.
    EXPECT_NE(PlcValue::structure({{"a", PlcValue::byte(1)}}),
              PlcValue::structure({{"b", PlcValue::byte(1)}}));
}

TEST(PlcValue, CopiesBehaveAsDeepCopies) {
    PlcValue original = PlcValue::array({PlcValue::int_(1), PlcValue::int_(2)});
    PlcValue copy = original;
    copy.mutable_array()[0] = PlcValue::int_(9);
    EXPECT_EQ(original.as_array()[0], PlcValue::int_(1));
    EXPECT_EQ(copy.as_array()[0], PlcValue::int_(9));

    PlcValue text = PlcValue::string("ab");
    PlcValue text_copy = text;
    text_copy.mutable_text() += "c";
    EXPECT_EQ(text.text(), "ab");
    EXPECT_EQ(text_copy.text(), "abc");

    PlcValue record = PlcValue::structure({{"x", PlcValue::dint(1)}});
    // Starts as a Dint and is then assigned, which exercises copy assignment where the cases above
    // use the copy constructor.
    PlcValue assigned;
    assigned = record;
    assigned.mutable_struct()[0].value = PlcValue::dint(2);
    EXPECT_EQ(record.as_struct()[0].value, PlcValue::dint(1));
    EXPECT_EQ(assigned.as_struct()[0].value, PlcValue::dint(2));
}

TEST(PlcValue, NestedAggregatesDetachOnlyThePathWritten) {
    PlcValue inner = PlcValue::array({PlcValue::int_(1)});
    // Three handles now hold equal content: `inner` and both elements of `outer`. The write
    // through `copy` at index 1 must reach none of them, nor the sibling at index 0 of `copy`.
    PlcValue outer = PlcValue::array({inner, inner});
    PlcValue copy = outer;
    copy.mutable_array()[1].mutable_array()[0] = PlcValue::int_(5);
    EXPECT_EQ(outer.as_array()[1].as_array()[0], PlcValue::int_(1));
    EXPECT_EQ(copy.as_array()[0].as_array()[0], PlcValue::int_(1));
    EXPECT_EQ(copy.as_array()[1].as_array()[0], PlcValue::int_(5));
    EXPECT_EQ(inner.as_array()[0], PlcValue::int_(1));
}

TEST(PlcValue, SoleOwnerWritesInPlace) {
    PlcValue list = PlcValue::array({PlcValue::int_(1)});
    // The address is the evidence: if the write below moved the items to new storage although
    // nobody shares them, element 0 would sit elsewhere.
    const PlcValue* first = &list.as_array()[0];
    list.mutable_array()[0] = PlcValue::int_(2);
    EXPECT_EQ(&list.as_array()[0], first);
}

TEST(PlcValue, MovedFromValueIsStillUsable) {
    PlcValue text = PlcValue::string("abc");
    PlcValue taken = std::move(text);
    EXPECT_EQ(taken.text(), "abc");
    // Nothing reads `text` between the move and this assignment; the test asks only that a
    // moved-from value accepts a new one, even of another kind.
    text = PlcValue::word(3);  // NOLINT(bugprone-use-after-move): assignment revives it
    EXPECT_EQ(text.as_word(), 3);
}

TEST(PlcValue, SelfAssignmentKeepsTheValue) {
    PlcValue list = PlcValue::array({PlcValue::string("x")});
    // The reference makes source and target the same object without a literal self-assignment,
    // which compilers may warn about.
    const PlcValue& alias = list;
    list = alias;
    EXPECT_EQ(list.as_array()[0].text(), "x");
}

TEST(PlcValue, CopiesOnOtherThreadsShareSafely) {
    PlcValue shared = PlcValue::array(ArrayItems(64, PlcValue::string("payload")));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread captures its own copy of `shared`, so the handles differ while the content
        // has one origin.
        threads.emplace_back([shared, t] {
            for (int i = 0; i < 2000; ++i) {
                PlcValue copy = shared;
                // The index cycles through the 64 slots, so each thread overwrites slot 0 at i =
                // 0, 64, 128 and so on; the check after the joins would see a write that leaked
                // into `shared`.
                copy.mutable_array()[static_cast<std::size_t>(i % 64)] = PlcValue::dint(t);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(shared.as_array()[0].text(), "payload");
}

TEST(PlcValue, VariantAndTypeNamesFollowVariantOrder) {
    const std::vector<std::pair<std::string_view, std::string_view>> names{
        {"Bool", "BOOL"},   {"Byte", "BYTE"},   {"Int", "INT"},       {"Dint", "DINT"},
        {"Real", "REAL"},   {"Time", "TIME"},   {"String", "STRING"}, {"Word", "WORD"},
        {"Dword", "DWORD"}, {"Array", "ARRAY"}, {"Struct", "STRUCT"}, {"Enum", "ENUM"}};
    // Stops the test on a size mismatch. The position in the table is the enum value, for example
    // 3 for Dint, so a new kind needs its row at the matching place.
    ASSERT_EQ(names.size(), value_kind_count);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(variant_name(static_cast<ValueKind>(i)), names[i].first);
        EXPECT_EQ(type_name(static_cast<ValueKind>(i)), names[i].second);
    }
}

}  // namespace
}  // namespace zq_plc_types
