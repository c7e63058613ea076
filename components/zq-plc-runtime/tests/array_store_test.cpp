// Element stores into an array variable: written in place, without copying the array, while
// copy-on-write keeps the old array for every other holder (another variable, a snapshot taken
// outside the scan) and for a debugging pass that stops before the array is put back.

#include "assembler.hpp"
#include "zq_plc_runtime/vm.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

thread_local std::size_t allocations = 0;

}  // namespace

// Counts this thread's allocations, so that a test can see whether a scan copied an array.
// The pair below hands out and takes back malloc's memory; the compiler cannot tell.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using zq_plc_runtime::ManualClock;
using zq_plc_runtime::testing::Program;
using zq_plc_runtime::vm::ExecutionState;
using zq_plc_runtime::vm::Vm;
using zq_plc_types::Opcode;
using zq_plc_types::PlcValue;

constexpr std::int32_t length = 64;
constexpr std::size_t slot_a = 0;
constexpr std::size_t slot_other = 1;

std::vector<PlcValue> reals(float step) {
    std::vector<PlcValue> items;
    for (std::int32_t k = 0; k < length; ++k) items.push_back(PlcValue::real(step * k));
    return items;
}

// other := a; FOR i := 0 TO length - 1 DO a[i] := INT_TO_REAL(i) * scale; END_FOR
// `store` is set to the StoreVar that puts the array back.
Program element_writes(std::int32_t& store) {
    Program p;
    const auto a = p.var("a", PlcValue::array(reals(0.0f)));
    const auto other = p.var("other", PlcValue::dint(0));
    const auto i = p.var("i", PlcValue::dint(0));
    const auto scale = p.var("scale", PlcValue::real(0.5f));
    p.op(Opcode::LoadVar, a).op(Opcode::StoreVar, other);
    p.op(Opcode::PushDint, 0).op(Opcode::StoreVar, i);
    const std::int32_t top = p.next_index();
    p.op(Opcode::LoadVar, i).op(Opcode::PushDint, length).op(Opcode::Lt);
    const std::int32_t exit = p.next_index();
    p.op(Opcode::JumpIfFalse, 0);
    p.op(Opcode::LoadVar, a).op(Opcode::LoadVar, i).op(Opcode::LoadVar, i);
    p.op(Opcode::IntToReal).op(Opcode::LoadVar, scale).op(Opcode::Mul);
    store = p.next_index() + 1;
    p.op(Opcode::StoreArrayIndex).op(Opcode::StoreVar, a);
    p.op(Opcode::LoadVar, i).op(Opcode::PushDint, 1).op(Opcode::Add).op(Opcode::StoreVar, i);
    p.op(Opcode::Jump, top - p.next_index());
    p.module.instructions[static_cast<std::size_t>(exit)].operand = p.next_index() - exit;
    p.op(Opcode::Halt);
    return p;
}

enum class Code { Register, Stack, Plain };

struct Run {
    const char* name;
    Code code;
    bool forced;  // an unrelated variable forced, which keeps the scan off the register code
    friend void PrintTo(const Run& r, std::ostream* os) { *os << r.name; }
};

class ElementWrites : public testing::TestWithParam<Run> {};

TEST_P(ElementWrites, CopyTheArrayOnlyForItsOtherHolders) {
    std::int32_t store = 0;
    const Program p = element_writes(store);
    Vm vm(p.module, std::make_shared<ManualClock>());
    vm.set_register_code(GetParam().code == Code::Register);
    if (GetParam().code == Code::Plain) vm.add_breakpoint(1u << 30);  // never reached
    if (GetParam().forced) {
        ASSERT_TRUE(vm.memory().force_variable("scale", PlcValue::real(0.5f)));
    }
    ASSERT_EQ(vm.execute(), ExecutionState::completed());

    const PlcValue snapshot =
        *vm.memory().get_by_index(slot_a);  // as the watch keeps it between scans
    ASSERT_EQ(snapshot, PlcValue::array(reals(0.5f)));
    ASSERT_TRUE(vm.memory().set_variable("scale", PlcValue::real(1.0f)));
    if (GetParam().forced) {
        ASSERT_TRUE(vm.memory().force_variable("scale", PlcValue::real(1.0f)));
    }
    allocations = 0;
    ASSERT_EQ(vm.execute(), ExecutionState::completed());
    // `other` and the snapshot share the old array: the first write copies it once, the
    // other writes go into that copy.
    EXPECT_LE(allocations, 2u);
    EXPECT_EQ(*vm.memory().get_by_index(slot_a), PlcValue::array(reals(1.0f)));
    EXPECT_EQ(*vm.memory().get_by_index(slot_other), PlcValue::array(reals(0.5f)));
    EXPECT_EQ(snapshot, PlcValue::array(reals(0.5f)));
}

INSTANTIATE_TEST_SUITE_P(Scans, ElementWrites,
                         testing::Values(Run{"register_code", Code::Register, false},
                                         Run{"stack_code", Code::Stack, false},
                                         Run{"stack_code_under_a_force", Code::Stack, true},
                                         Run{"plain_instructions", Code::Plain, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElementWrites, PassStoppedBeforeThePutBackSeesTheOldArray) {
    std::int32_t store = 0;
    const Program p = element_writes(store);
    Vm vm(p.module, std::make_shared<ManualClock>());
    vm.add_breakpoint(static_cast<std::size_t>(store));
    ASSERT_EQ(vm.execute(), ExecutionState::breakpoint(static_cast<std::size_t>(store)));
    EXPECT_EQ(*vm.memory().get_by_index(slot_a), PlcValue::array(reals(0.0f)));
    ASSERT_FALSE(vm.stack().empty());
    std::vector<PlcValue> changed = reals(0.0f);
    EXPECT_EQ(vm.stack().back(), PlcValue::array(changed));  // a[0] := 0.0 changes nothing yet
    ASSERT_EQ(vm.resume(zq_plc_runtime::no_deadline),
              ExecutionState::breakpoint(static_cast<std::size_t>(store)));
    changed[1] = PlcValue::real(0.5f);
    EXPECT_EQ(vm.stack().back(), PlcValue::array(changed));
    EXPECT_EQ(*vm.memory().get_by_index(slot_a), PlcValue::array(reals(0.0f)));
    vm.remove_breakpoint(static_cast<std::size_t>(store));
    ASSERT_EQ(vm.resume(zq_plc_runtime::no_deadline), ExecutionState::completed());
    EXPECT_EQ(*vm.memory().get_by_index(slot_a), PlcValue::array(reals(0.5f)));
}

}  // namespace
