// Variables, forces, watch records and process images of the memory model.

#include "zq_plc_runtime/memory.hpp"

#include <gtest/gtest.h>

namespace {

using zq_plc_runtime::WatchedVariable;
using zq_plc_runtime::memory::keep_declared_kind;
using zq_plc_runtime::memory::MemoryModel;
using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;
using zq_plc_types::VariableSlot;

TEST(Memory, WatchRecordOfAPlainVariable) {
    // The declared kind gives the type name, and a variable that is not forced has quality "good".
    const MemoryModel m({{"Count", PlcValue::int_(5)}});
    const auto info = m.get_watch_info("Count");
    EXPECT_EQ(info.type_name, "INT");
    EXPECT_EQ(info.value, PlcValue::int_(5));
    EXPECT_EQ(info.quality, "good");
    EXPECT_EQ(m.watch_variables(),
              (std::vector<WatchedVariable>{{"Count", PlcValue::int_(5), "5", "INT", "good"}}));
}

TEST(Memory, ForcedValueHidesTheStoredOneUntilUnforced) {
    MemoryModel m({{"Count", PlcValue::int_(5)}});
    // A force is taken as given, without conversion: the INT variable shows REAL 1.5 while its
    // type name stays INT.
    ASSERT_TRUE(m.force_variable("Count", PlcValue::real(1.5f)));
    EXPECT_EQ(*m.get_by_index(0), PlcValue::real(1.5f));
    EXPECT_EQ(
        m.watch_variables(),
        (std::vector<WatchedVariable>{{"Count", PlcValue::real(1.5f), "1.50", "INT", "forced"}}));
    // Both stores report success although the slot is forced, so a caller cannot tell from the
    // result that the value was dropped.
    ASSERT_TRUE(m.set_by_index(0, PlcValue::int_(9)));
    ASSERT_TRUE(m.set_variable("Count", PlcValue::int_(10)));
    EXPECT_EQ(m.snapshot()[0].second, PlcValue::int_(5)) << "snapshots carry the stored value";
    m.unforce_variable("Count");
    EXPECT_EQ(*m.get_by_index(0), PlcValue::int_(5)) << "writes while forced were discarded";
    ASSERT_TRUE(m.set_by_index(0, PlcValue::int_(9)));
    EXPECT_EQ(*m.get_by_index(0), PlcValue::int_(9));
}

TEST(Memory, RepeatedNamesActOnTheFirstSlot) {
    // Two slots share a name but not a kind, so a lookup that picked the second would show as BOOL
    // instead of DINT.
    MemoryModel m({{"x", PlcValue::dint(1)}, {"x", PlcValue::boolean(false)}});
    ASSERT_TRUE(m.force_variable("x", PlcValue::dint(7)));
    EXPECT_EQ(*m.get_by_index(1), PlcValue::boolean(false));
    const WatchedVariable first{"x", PlcValue::dint(7), "7", "DINT", "forced"};
    // The list keeps one entry for each slot, but both carry the record found under the name, that
    // of slot 0; the false in slot 1 does not appear.
    EXPECT_EQ(m.watch_variables(), (std::vector<WatchedVariable>{first, first}));
    EXPECT_EQ(m.variable_names(), (std::vector<std::string>{"x", "x"}));
}

TEST(Memory, UnknownNames) {
    MemoryModel m({{"x", PlcValue::dint(1)}});
    // Unforcing an unknown name is quietly ignored, while forcing or setting one returns an error.
    // A watch on it still yields a record, with DINT 0 as filler and quality "bad".
    m.unforce_variable("nope");
    EXPECT_EQ(m.force_variable("nope", PlcValue::dint(1)).error(), "Variable 'nope' not found");
    EXPECT_EQ(m.set_variable("nope", PlcValue::dint(1)).error(), "Variable 'nope' not found");
    const auto info = m.get_watch_info("nope");
    EXPECT_EQ(info.type_name, "UNKNOWN");
    EXPECT_EQ(info.value, PlcValue::dint(0));
    EXPECT_EQ(info.quality, "bad");
}

TEST(Memory, SlotIndexOutOfRange) {
    // With no variables even index 0 is out of range: a read answers with a null pointer, a write
    // with an error text.
    MemoryModel m({});
    EXPECT_EQ(m.get_by_index(0), nullptr);
    EXPECT_EQ(m.set_by_index(0, PlcValue::dint(1)).error(), "Variable index 0 out of range");
}

TEST(Memory, ImagesHaveAFixedSize) {
    MemoryModel m({});
    for (const auto* image : {&m.inputs(), &m.outputs(), &m.memory()}) {
        for (const PlcValue& v : *image) ASSERT_EQ(v, PlcValue::dint(0));
    }
    m.write_output(255, PlcValue::boolean(true));
    // Index 255 must be stored, while the write just past it has to return without doing anything.
    m.write_output(256, PlcValue::boolean(true));
    m.write_input(3, PlcValue::dint(3));
    m.write_memory(4, PlcValue::dint(4));
    EXPECT_EQ(m.outputs()[255], PlcValue::boolean(true));
    EXPECT_EQ(m.inputs()[3], PlcValue::dint(3));
    EXPECT_EQ(m.memory()[4], PlcValue::dint(4));
}

// A value, the kind declared for the place it is stored in, and what keep_declared_kind must make
// of it.
struct Conversion {
    PlcValue value;
    ValueKind place;
    PlcValue expected;
};

TEST(Memory, DeclaredKindConversions) {
    // Narrower bit kinds keep the low bits: 70000 - 65536 = 4464 and 300 - 256 = 44. REAL to INT
    // cuts the fraction, so 1.9 gives 1, and DINT -1 keeps its bits as a DWORD. Where a string or
    // an array is involved there is no conversion, and the value comes back unchanged, in its own
    // kind.
    const std::vector<Conversion> cases = {
        {PlcValue::dint(70000), ValueKind::Word, PlcValue::word(4464)},
        {PlcValue::dint(300), ValueKind::Byte, PlcValue::byte(44)},
        {PlcValue::real(1.9f), ValueKind::Int, PlcValue::int_(1)},
        {PlcValue::dint(-1), ValueKind::Dword, PlcValue::dword(0xFFFFFFFF)},
        {PlcValue::dint(2), ValueKind::Real, PlcValue::real(2.0f)},
        {PlcValue::dint(0), ValueKind::Bool, PlcValue::boolean(false)},
        {PlcValue::boolean(true), ValueKind::Time, PlcValue::time(1)},
        {PlcValue::string("5"), ValueKind::Int, PlcValue::string("5")},
        {PlcValue::dint(5), ValueKind::String, PlcValue::dint(5)},
        {PlcValue::dint(5), ValueKind::Array, PlcValue::dint(5)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keep_declared_kind(c.value, c.place), c.expected)
            << zq_plc_types::type_name(c.value.kind()) << " into "
            << zq_plc_types::type_name(c.place);
    }
}

}  // namespace
