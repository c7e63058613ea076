/*
 * Checks how plan_reads groups a tag list into read requests, with no client or connection
 * involved. Each test gives tags and the expected batches to expect_batches. A batch has a
 * function, a register range and the range of tags it serves, and tags keep the order in which
 * they were passed.
 */
#include "zq_modbus/read_plan.hpp"

#include <gtest/gtest.h>

namespace {

using namespace zq_modbus;
using client::plan_reads;
using client::ReadBatch;
using frame::FunctionCode;

ModbusTag tag(const char* type, std::uint16_t address,
              ModbusDataType data_type = ModbusDataType::UInt16) {
    return {"", type, 1.0, address, data_type};
}

// (function, start, count, tags) of each batch.
struct Expected {
    FunctionCode function;
    std::uint16_t start;
    std::uint16_t count;
    std::size_t tags;
};

// The running index next demands that batches cover the tags without gaps or overlaps: the first
// starts at tag 0, and each later one where its predecessor ended.
void expect_batches(const std::vector<ModbusTag>& tags, const std::vector<Expected>& expected) {
    auto batches = plan_reads(tags);
    // Stops before the loop, which would otherwise index past the end of the shorter list.
    ASSERT_EQ(batches.size(), expected.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        EXPECT_EQ(batches[i].function, expected[i].function) << "batch " << i;
        EXPECT_EQ(batches[i].start, expected[i].start) << "batch " << i;
        EXPECT_EQ(batches[i].count, expected[i].count) << "batch " << i;
        EXPECT_EQ(batches[i].first_tag, next);
        next += expected[i].tags;
        EXPECT_EQ(batches[i].end_tag, next);
    }
}

constexpr auto holding = FunctionCode::ReadHoldingRegisters;

TEST(ReadPlan, AdjacentTagsShareOneRequest) {
    expect_batches({tag("holding", 10), tag("holding", 11), tag("holding", 12)},
                   {{holding, 10, 3, 3}});
}

TEST(ReadPlan, AGapSplitsTheRequest) {
    expect_batches({tag("holding", 10), tag("holding", 12)},
                   {{holding, 10, 1, 1}, {holding, 12, 1, 1}});
}

TEST(ReadPlan, ADoubleWordWidensTheRequest) {
    expect_batches({tag("holding", 10), tag("holding", 11, ModbusDataType::Int32)},
                   {{holding, 10, 3, 2}});
}

// The Float64 covers 10 to 13, so the tag at 11 lies inside it and must not pull the end back to
// 12. With the end still at 14, the tag at 14 joins and the count is 5.
TEST(ReadPlan, OverlapsJoinAndShorterTagsDoNotShrinkTheEnd) {
    expect_batches(
        {tag("holding", 10, ModbusDataType::Float64), tag("holding", 11), tag("holding", 14)},
        {{holding, 10, 5, 3}});
}

// Holding registers 1 and 2 would fit one request if sorted, but the input tag between them splits
// them.
TEST(ReadPlan, TagsAreNotSorted) {
    expect_batches({tag("holding", 10), tag("holding", 5)},
                   {{holding, 10, 1, 1}, {holding, 5, 1, 1}});
    expect_batches(
        {tag("holding", 1), tag("input", 2), tag("holding", 2)},
        {{holding, 1, 1, 1}, {FunctionCode::ReadInputRegisters, 2, 1, 1}, {holding, 2, 1, 1}});
}

// The comparison is case-sensitive and uses the type text itself. "Holding" at 4 and "" at 5 both
// read holding registers at adjacent addresses, yet stay apart because their texts differ.
TEST(ReadPlan, RegisterTypeChoosesTheFunction) {
    expect_batches({tag("coil", 0), tag("coil", 1), tag("discrete", 2), tag("input", 3),
                    tag("Holding", 4), tag("", 5)},
                   {{FunctionCode::ReadCoils, 0, 2, 2},
                    {FunctionCode::ReadDiscreteInputs, 2, 1, 1},
                    {FunctionCode::ReadInputRegisters, 3, 1, 1},
                    {holding, 4, 1, 1},
                    {holding, 5, 1, 1}});  // other texts read holding registers, one run each
}

// The second word would lie past the highest 16-bit address. The tag still gives one batch with a
// count of 2.
TEST(ReadPlan, AddressesWrapInSixteenBits) {
    expect_batches({tag("holding", 65535, ModbusDataType::Int32)}, {{holding, 65535, 2, 1}});
}

}  // namespace
