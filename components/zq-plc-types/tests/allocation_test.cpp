// The interpreter's stack copies values all the time; these tests count heap allocations to
// show that scalars never allocate and that copying an aggregate only shares its storage.
// Own executable: it replaces the global allocation functions.

#include <gtest/gtest.h>
#include <zq_plc_types/value.hpp>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<long> allocations{0};
}

// The replacements pair malloc with free; GCC cannot see that through inlined call sites.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace zq_plc_types {
namespace {

long allocations_during(auto&& work) {
    long before = allocations.load();
    work();
    return allocations.load() - before;
}

TEST(Allocation, StackTrafficOfScalarsNeverAllocates) {
    std::vector<PlcValue> stack;
    stack.reserve(64);
    EXPECT_EQ(allocations_during([&] {
                  for (int i = 0; i < 1000; ++i) {
                      stack.push_back(PlcValue::dint(i));
                      stack.push_back(PlcValue::real(1.5f));
                      PlcValue b = stack.back();
                      stack.pop_back();
                      PlcValue a = stack.back();
                      stack.pop_back();
                      stack.push_back(PlcValue::dint(a.as_dint() + static_cast<int>(b.as_real())));
                      stack.pop_back();
                  }
              }),
              0);
}

TEST(Allocation, CopyingAnAggregateSharesItsStorage) {
    PlcValue array = PlcValue::array(ArrayItems(1000, PlcValue::string("element")));
    std::vector<PlcValue> stack;
    stack.reserve(8);
    EXPECT_EQ(allocations_during([&] {
                  for (int i = 0; i < 100; ++i) {
                      stack.push_back(array);  // LoadVar of an array
                      PlcValue element = stack.back().as_array()[7];
                      stack.pop_back();
                  }
              }),
              0);
}

TEST(Allocation, WritingASoleOwnerDoesNotCopy) {
    PlcValue array = PlcValue::array(ArrayItems(1000, PlcValue::dint(0)));
    EXPECT_EQ(allocations_during([&] { array.mutable_array()[5] = PlcValue::dint(9); }), 0);
    PlcValue shared = array;
    EXPECT_GT(allocations_during([&] { shared.mutable_array()[5] = PlcValue::dint(1); }), 0);
    EXPECT_EQ(array.as_array()[5].as_dint(), 9);
}

}  // namespace
}  // namespace zq_plc_types
