#include <gtest/gtest.h>

#include <zq_plc_types/value.hpp>

namespace zq_plc_types {
namespace {

TEST(PlcValue, CopyOfArrayIsIndependentAfterWrite) {
    PlcValue original = PlcValue::array({PlcValue::int_(1), PlcValue::int_(2)});
    PlcValue copy = original;
    copy.mutable_array()[0] = PlcValue::int_(9);
    EXPECT_EQ(original.as_array()[0], PlcValue::int_(1));
    EXPECT_EQ(copy.as_array()[0], PlcValue::int_(9));
}

}  // namespace
}  // namespace zq_plc_types
