// The register code against the plain instructions: small programs whose guards fail, whose
// instructions the translation leaves to the stack code, or whose kinds it cannot follow, each
// run both ways for a few scans. Results, variables, the stack after a success, the position
// and the watchdog's clock readings must all be the plain run's.

#include "assembler.hpp"
#include "test_clocks.hpp"
#include "zq_plc_runtime/vm.hpp"

#include <gtest/gtest.h>
#include <zq_plc_types/value_format.hpp>

#include <atomic>
#include <bit>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zq_plc_runtime::Instant;
using zq_plc_runtime::testing::Program;
using zq_plc_runtime::testing::TickingClock;
using zq_plc_runtime::vm::Fault;
using zq_plc_runtime::vm::Vm;
using zq_plc_types::Opcode;
using zq_plc_types::PlcValue;

struct Scans {
    std::string text;        // results, variables, stack and position of every scan
    std::int64_t clock = 0;  // how far the clock moved: one step per reading
};

Scans run(const Program& p, bool registers, int scans, const std::vector<std::string>& forced) {
    auto clock = std::make_shared<TickingClock>(1ns);
    Vm vm(p.module, clock);
    if (!registers) vm.add_breakpoint(1u << 30);  // never reached; the plain instructions run
    for (const auto& name : forced) (void)vm.memory().force_variable(name, PlcValue::dint(2));
    Scans out;
    for (int scan = 0; scan < scans; ++scan) {
        const auto result = vm.execute(Instant{1s});
        out.text += result ? "ok" : "fault " + result.error().message;
        for (std::size_t slot = 0; slot < vm.memory().slot_count(); ++slot) {
            out.text +=
                " " + zq_plc_types::debug_string(*vm.memory().get_by_index(slot)).substr(0, 80);
        }
        out.text += " | stack";
        for (const PlcValue& v : vm.stack()) out.text += " " + zq_plc_types::debug_string(v);
        out.text += " | calls";
        for (const std::uint32_t back : vm.call_stack()) out.text += " " + std::to_string(back);
        out.text += " | pc " + std::to_string(vm.pc()) + "\n";
    }
    out.clock = clock->now().count();
    return out;
}

// for (i := 0; i < n; i := i + 1) { body(i) }, the way the compiler writes loops.
void loop(Program& p, std::int32_t i, std::int32_t n, const std::function<void()>& body) {
    p.op(Opcode::PushDint, 0).op(Opcode::StoreVar, i);
    const std::int32_t top = p.next_index();
    p.op(Opcode::LoadVar, i).op(Opcode::PushDint, n).op(Opcode::Lt);
    const std::int32_t exit = p.next_index();
    p.op(Opcode::JumpIfFalse, 0);
    body();
    p.op(Opcode::LoadVar, i).op(Opcode::PushInt, 1).op(Opcode::Add).op(Opcode::StoreVar, i);
    p.op(Opcode::Jump, top - p.next_index());
    p.module.instructions[static_cast<std::size_t>(exit)].operand = p.next_index() - exit;
}

struct Case {
    const char* name;
    std::function<Program()> program;
    std::string expected;  // what the plain run must contain, so that the case tests something
    std::vector<std::string> forced;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class RegisterCode : public testing::TestWithParam<Case> {};

TEST_P(RegisterCode, EndsLikeThePlainInstructions) {
    const Case& c = GetParam();
    const Program p = c.program();
    const Scans plain = run(p, false, 3, c.forced);
    const Scans registers = run(p, true, 3, c.forced);
    EXPECT_EQ(registers.text, plain.text);
    EXPECT_EQ(registers.clock, plain.clock) << "the watchdog reads the clock as often";
    EXPECT_NE(plain.text.find(c.expected), std::string::npos) << plain.text;
}

// x := x + 1 until the loop's end, where a division by i fails at i = 0.
Program division_by_zero_in_loop() {
    Program p;
    const auto i = p.var("i", PlcValue::dint(0));
    const auto x = p.var("x", PlcValue::int_(7));
    loop(p, i, 5, [&] {
        p.op(Opcode::LoadVar, x).op(Opcode::PushInt, 1).op(Opcode::Add).op(Opcode::StoreVar, x);
        p.op(Opcode::PushDint, 10).op(Opcode::LoadVar, i).op(Opcode::PushDint, 2);
        p.op(Opcode::Sub).op(Opcode::Div).op(Opcode::StoreVar, x);
    });
    p.op(Opcode::Halt);
    return p;
}

// 16-bit INT arithmetic wraps; a REAL divided by zero is NaN; mixed kinds compare as REALs.
Program numeric_quirks() {
    Program p;
    const auto i = p.var("i", PlcValue::dint(0));
    const auto n = p.var("n", PlcValue::int_(30000));
    const auto r = p.var("r", PlcValue::real(1.0f));
    const auto big = p.var("big", PlcValue::dint(16777217));
    const auto same = p.var("same", PlcValue::boolean(false));
    loop(p, i, 3, [&] {
        p.op(Opcode::LoadVar, n).op(Opcode::LoadVar, n).op(Opcode::Add).op(Opcode::StoreVar, n);
        p.op(Opcode::LoadVar, r).op(Opcode::PushReal, 0).op(Opcode::Div).op(Opcode::StoreVar, r);
        p.op(Opcode::LoadVar, big).op(Opcode::PushReal, std::bit_cast<std::int32_t>(16777216.0f));
        p.op(Opcode::Eq).op(Opcode::StoreVar, same);
    });
    p.op(Opcode::Halt);
    return p;
}

// LIMIT(mn, in, mx) keeps the kind of the operand it chooses, also when the kinds differ.
Program limits() {
    Program p;
    const auto lo = p.var("lo", PlcValue::int_(2));
    const auto in = p.var("in", PlcValue::real(1.5f));
    const auto hi = p.var("hi", PlcValue::real(5.0f));
    const auto out = p.var("out", PlcValue::real(0.0f));
    p.op(Opcode::LoadVar, hi).op(Opcode::LoadVar, in).op(Opcode::LoadVar, hi).op(Opcode::Limit);
    p.op(Opcode::StoreVar, out);
    p.op(Opcode::LoadVar, lo).op(Opcode::LoadVar, in).op(Opcode::LoadVar, hi).op(Opcode::Limit);
    p.op(Opcode::Halt);
    return p;
}

// a[i - 1] := a[i] + 1 for i below, inside and past the array's bounds; with the bounds named
// the first access outside them faults, without them (a module from before they were named)
// reads give 0 and writes are dropped.
Program elements_out_of_range(std::optional<std::string> bounds) {
    Program p;
    const auto a = p.var("a", PlcValue::array({PlcValue::dint(1), PlcValue::dint(2)}));
    const auto i = p.var("i", PlcValue::dint(0));
    std::optional<std::int32_t> named;
    if (bounds) named = p.name(*bounds);
    loop(p, i, 4, [&] {
        p.op(Opcode::LoadVar, a).op(Opcode::LoadVar, i).op(Opcode::PushDint, 1).op(Opcode::Sub);
        p.op(Opcode::LoadVar, a).op(Opcode::LoadVar, i).op(Opcode::LoadArrayIndex, named);
        p.op(Opcode::PushDint, 1).op(Opcode::Add);
        p.op(Opcode::StoreArrayIndex, named).op(Opcode::StoreVar, a);
    });
    p.op(Opcode::Halt);
    return p;
}

// The same reading past the end first: a[i] := a[i + 1] + 1.
Program elements_read_out_of_range() {
    Program p;
    const auto a = p.var("a", PlcValue::array({PlcValue::dint(1), PlcValue::dint(2)}));
    const auto i = p.var("i", PlcValue::dint(0));
    const auto named = p.name("a [0..1]");
    loop(p, i, 4, [&] {
        p.op(Opcode::LoadVar, a).op(Opcode::LoadVar, i);
        p.op(Opcode::LoadVar, a).op(Opcode::LoadVar, i).op(Opcode::PushDint, 1).op(Opcode::Add);
        p.op(Opcode::LoadArrayIndex, named).op(Opcode::PushDint, 1).op(Opcode::Add);
        p.op(Opcode::StoreArrayIndex, named).op(Opcode::StoreVar, a);
    });
    p.op(Opcode::Halt);
    return p;
}

// sum := sum + a[(i + 1) * 4 + j - 1] over a 3 x 4 array, a row index at a time: the third
// row index lies past the array.
Program rows_out_of_range(std::optional<std::string> bounds) {
    Program p;
    std::vector<PlcValue> items;
    for (std::int32_t k = 0; k < 12; ++k) items.push_back(PlcValue::dint(10 * k));
    const auto a = p.var("a", PlcValue::array(items));
    const auto i = p.var("i", PlcValue::dint(0));
    const auto j = p.var("j", PlcValue::int_(2));
    const auto sum = p.var("sum", PlcValue::dint(0));
    std::optional<std::int32_t> named;
    if (bounds) named = p.name(*bounds);
    loop(p, i, 5, [&] {
        p.op(Opcode::LoadVar, sum).op(Opcode::LoadVar, a);
        p.op(Opcode::LoadVar, i).op(Opcode::PushDint, 1).op(Opcode::Add);
        p.op(Opcode::PushDint, 4).op(Opcode::Mul);
        p.op(Opcode::LoadVar, j).op(Opcode::PushDint, 1).op(Opcode::Sub).op(Opcode::Add);
        p.op(Opcode::LoadArrayIndex, named).op(Opcode::Add).op(Opcode::StoreVar, sum);
    });
    p.op(Opcode::Halt);
    return p;
}

// Rows of four read as the compiler writes a checked element: the column's offset and the
// row's, each read from the offsets of its own dimension, the row's times four added to the
// column's. The column runs past its row while the flat position still lies inside the array.
Program rows_checked_one_by_one() {
    Program p;
    std::vector<PlcValue> items;
    for (std::int32_t k = 0; k < 12; ++k) items.push_back(PlcValue::dint(10 * k));
    const auto a = p.var("a", PlcValue::array(items));
    const auto columns = p.var("columns", PlcValue::array({PlcValue::dint(0), PlcValue::dint(1),
                                                           PlcValue::dint(2), PlcValue::dint(3)}));
    const auto rows =
        p.var("rows", PlcValue::array({PlcValue::dint(0), PlcValue::dint(1), PlcValue::dint(2)}));
    const auto i = p.var("i", PlcValue::dint(0));
    const auto sum = p.var("sum", PlcValue::dint(0));
    const auto column = p.name("a [1..3, 1..4] index 2");
    const auto row = p.name("a [1..3, 1..4] index 1");
    const auto whole = p.name("a [1..3, 1..4]");
    loop(p, i, 5, [&] {
        p.op(Opcode::LoadVar, sum).op(Opcode::LoadVar, a);
        p.op(Opcode::LoadVar, columns).op(Opcode::LoadVar, i).op(Opcode::PushDint, 1);
        p.op(Opcode::Add).op(Opcode::LoadArrayIndex, column);
        p.op(Opcode::LoadVar, rows).op(Opcode::PushDint, 1).op(Opcode::LoadArrayIndex, row);
        p.op(Opcode::PushDint, 4).op(Opcode::Mul).op(Opcode::Add);
        p.op(Opcode::LoadArrayIndex, whole).op(Opcode::Add).op(Opcode::StoreVar, sum);
    });
    p.op(Opcode::Halt);
    return p;
}

// An element that holds a text where numbers were: reads of it take the plain instructions.
Program element_of_another_kind() {
    Program p;
    const auto a = p.var("a", PlcValue::array({PlcValue::int_(1), PlcValue::int_(2)}));
    const auto x = p.var("x", PlcValue::int_(0));
    const auto text = p.name("t");
    p.op(Opcode::LoadVar, a).op(Opcode::LoadVar, x).op(Opcode::LoadArrayIndex);
    p.op(Opcode::StoreVar, x);
    p.op(Opcode::LoadVar, a).op(Opcode::PushDint, 0).op(Opcode::PushString, text);
    p.op(Opcode::StoreArrayIndex).op(Opcode::StoreVar, a).op(Opcode::Halt);
    return p;
}

// A text operation in the loop's body leaves for the stack code at every iteration's start;
// the loop ends there, with the watchdog's count carried over.
Program text_in_loop() {
    Program p;
    const auto i = p.var("i", PlcValue::dint(0));
    const auto s = p.var("s", PlcValue::string(""));
    const auto sum = p.var("sum", PlcValue::real(0.0f));
    const auto dot = p.name(".");
    loop(p, i, 1500, [&] {
        p.op(Opcode::LoadVar, sum).op(Opcode::LoadVar, i).op(Opcode::Add).op(Opcode::StoreVar, sum);
        p.op(Opcode::LoadVar, i).op(Opcode::PushDint, 1400).op(Opcode::Gt);
        p.op(Opcode::JumpIfFalse, 5);
        p.op(Opcode::LoadVar, s).op(Opcode::PushString, dot).op(Opcode::Concat);
        p.op(Opcode::StoreVar, s);
    });
    p.op(Opcode::Halt);
    return p;
}

// s := CONCAT(s, s) appends in place until the text would pass its limit, where it fails.
Program text_past_its_limit() {
    Program p;
    const auto s = p.var("s", PlcValue::string(std::string(300000, 'x')));
    const auto n = p.var("n", PlcValue::dint(0));
    p.op(Opcode::LoadVar, s).op(Opcode::LoadVar, s).op(Opcode::Concat).op(Opcode::StoreVar, s);
    p.op(Opcode::LoadVar, s).op(Opcode::StrLen).op(Opcode::StoreVar, n).op(Opcode::Halt);
    return p;
}

// Texts written in place: s := CONCAT('n', INT_TO_STRING(i)), s := CONCAT(s, INT_TO_STRING(k))
// for a negative INT k, t := CONCAT(s, s) and n := n + LEN(t) in a loop; then s takes a new
// text while a load of it waits on the stack (w := old s), s := CONCAT(INT_TO_STRING(flag), s),
// and a CONCAT past the longest text, which fails.
Program texts_in_place() {
    Program p;
    const auto i = p.var("i", PlcValue::dint(0));
    const auto k = p.var("k", PlcValue::int_(-100));
    const auto flag = p.var("flag", PlcValue::boolean(true));
    const auto n = p.var("n", PlcValue::dint(0));
    const auto s = p.var("s", PlcValue::string(""));
    const auto t = p.var("t", PlcValue::string(""));
    const auto w = p.var("w", PlcValue::string(""));
    const auto big = p.var("big", PlcValue::string(std::string(600000, 'x')));
    loop(p, i, 30, [&] {
        p.op(Opcode::PushString, p.name("n")).op(Opcode::LoadVar, i).op(Opcode::IntToString);
        p.op(Opcode::Concat).op(Opcode::StoreVar, s);
        p.op(Opcode::LoadVar, s).op(Opcode::LoadVar, k).op(Opcode::IntToString);
        p.op(Opcode::Concat).op(Opcode::StoreVar, s);
        p.op(Opcode::LoadVar, s).op(Opcode::LoadVar, s).op(Opcode::Concat).op(Opcode::StoreVar, t);
        p.op(Opcode::LoadVar, n).op(Opcode::LoadVar, t).op(Opcode::StrLen).op(Opcode::Add);
        p.op(Opcode::StoreVar, n);
    });
    p.op(Opcode::LoadVar, s)
        .op(Opcode::PushString, p.name("a"))
        .op(Opcode::PushString, p.name("b"));
    p.op(Opcode::Concat).op(Opcode::StoreVar, s).op(Opcode::StoreVar, w);
    p.op(Opcode::LoadVar, flag).op(Opcode::IntToString).op(Opcode::LoadVar, s);
    p.op(Opcode::Concat).op(Opcode::StoreVar, s);
    p.op(Opcode::LoadVar, big).op(Opcode::LoadVar, big).op(Opcode::Concat).op(Opcode::StoreVar, t);
    p.op(Opcode::Halt);
    return p;
}

// Two ways into one instruction with different kinds on the stack (an INT or a REAL).
Program kinds_that_merge() {
    Program p;
    const auto c = p.var("c", PlcValue::boolean(true));
    const auto out = p.var("out", PlcValue::real(0.0f));
    p.op(Opcode::LoadVar, c).op(Opcode::JumpIfFalse, 3).op(Opcode::PushInt, 4).op(Opcode::Jump, 2);
    p.op(Opcode::PushReal, std::bit_cast<std::int32_t>(2.5f));
    p.op(Opcode::PushReal, std::bit_cast<std::int32_t>(0.5f)).op(Opcode::Add);
    p.op(Opcode::StoreVar, out).op(Opcode::LoadVar, c).op(Opcode::Not).op(Opcode::StoreVar, c);
    p.op(Opcode::Halt);
    return p;
}

// A text stored into a DINT stays a text: later scans see it with the stack code.
Program variable_of_another_kind() {
    Program p;
    const auto d = p.var("d", PlcValue::dint(5));
    const auto e = p.var("e", PlcValue::dint(0));
    p.op(Opcode::LoadVar, d).op(Opcode::PushDint, 1).op(Opcode::Add).op(Opcode::StoreVar, e);
    p.op(Opcode::PushString, p.name("x")).op(Opcode::StoreVar, d).op(Opcode::Halt);
    return p;
}

// 3000 iterations read the clock twice on the way; the scan goes on to its end.
Program long_loop() {
    Program p;
    const auto i = p.var("i", PlcValue::dint(0));
    const auto w = p.var("w", PlcValue::word(1));
    loop(p, i, 3000, [&] {
        p.op(Opcode::LoadVar, w).op(Opcode::PushDint, 3).op(Opcode::Mul).op(Opcode::StoreVar, w);
    });
    p.op(Opcode::LoadVar, i).op(Opcode::Halt);
    return p;
}

// Timers, counters and edges in a REPEAT loop, whose backward branch counts for the watchdog.
Program blocks_in_repeat() {
    Program p;
    const auto n = p.var("n", PlcValue::dint(0));
    const auto q = p.var("q", PlcValue::boolean(false));
    const auto et = p.var("et", PlcValue::time(0));
    const auto cv = p.var("cv", PlcValue::int_(0));
    p.op(Opcode::PushTime, 5).op(Opcode::LoadVar, q).op(Opcode::Not).op(Opcode::TonCall, 0);
    p.op(Opcode::StoreVar, q).op(Opcode::StoreVar, et);
    p.op(Opcode::PushDint, 4).op(Opcode::LoadVar, q).op(Opcode::LoadVar, q);
    p.op(Opcode::CtuCall, 0).op(Opcode::StoreVar, q).op(Opcode::StoreVar, cv);
    p.op(Opcode::LoadVar, q).op(Opcode::RTrigCall, 0).op(Opcode::StoreVar, q);
    p.op(Opcode::LoadVar, n).op(Opcode::PushDint, 1).op(Opcode::Add).op(Opcode::StoreVar, n);
    p.op(Opcode::LoadVar, n).op(Opcode::PushDint, 2000).op(Opcode::Ge).op(Opcode::JumpIfFalse, -22);
    p.op(Opcode::Halt);
    return p;
}

// A unit laid out as the compiler links it, after those before: its body, then Return (back
// to the caller) and Halt.
void unit(Program& p, const std::string& name, const std::function<void()>& body) {
    p.module.pou_table.push_back({name, static_cast<std::size_t>(p.next_index())});
    body();
    p.op(Opcode::Return).op(Opcode::Halt);
}

// y := y + 2 * f(i) for 2000 values of i, f(x) = x * 3 - 1 in an INT: the code after each
// call goes on with the call's output, and the loop's back edges keep counting for the
// watchdog across the calls.
Program function_in_loop() {
    Program p;
    const auto i = p.var("i", PlcValue::dint(0));
    const auto y = p.var("y", PlcValue::dint(0));
    const auto x = p.var("f.x", PlcValue::int_(0));
    const auto out = p.var("f.out", PlcValue::int_(0));
    const auto f = p.name("f");
    loop(p, i, 2000, [&] {
        p.op(Opcode::LoadVar, i).op(Opcode::StoreVar, x).op(Opcode::CallPou, f);
        p.op(Opcode::LoadVar, y).op(Opcode::LoadVar, out).op(Opcode::PushDint, 2).op(Opcode::Mul);
        p.op(Opcode::Add).op(Opcode::StoreVar, y);
    });
    p.op(Opcode::Return).op(Opcode::Halt);
    unit(p, "f", [&] {
        p.op(Opcode::LoadVar, x).op(Opcode::PushInt, 3).op(Opcode::Mul).op(Opcode::PushInt, 1);
        p.op(Opcode::Sub).op(Opcode::StoreVar, out);
    });
    return p;
}

// A block with a state of its own (a rising edge and a count) called 1500 times, which calls
// a function itself; between the calls the loop's body reads a[i MOD 3] of a two-element
// array, whose guard fails at every third iteration.
Program block_in_loop() {
    Program p;
    const auto i = p.var("i", PlcValue::dint(0));
    const auto a = p.var("a", PlcValue::array({PlcValue::real(0.5f), PlcValue::real(1.5f)}));
    const auto sum = p.var("sum", PlcValue::real(0.0f));
    const auto in = p.var("b.in", PlcValue::boolean(false));
    const auto count = p.var("b.count", PlcValue::dint(0));
    const auto twice = p.var("g.twice", PlcValue::dint(0));
    const auto b = p.name("b");
    const auto g = p.name("g");
    loop(p, i, 1500, [&] {
        p.op(Opcode::LoadVar, i).op(Opcode::PushDint, 3).op(Opcode::Modulo).op(Opcode::PushDint, 0);
        p.op(Opcode::Eq).op(Opcode::StoreVar, in).op(Opcode::CallPou, b);
        p.op(Opcode::LoadVar, i).op(Opcode::PushDint, 0).op(Opcode::Gt);
        const std::int32_t skip = p.next_index();
        p.op(Opcode::JumpIfFalse, 0);
        p.op(Opcode::LoadVar, sum).op(Opcode::LoadVar, a).op(Opcode::LoadVar, i);
        p.op(Opcode::PushDint, 3).op(Opcode::Modulo).op(Opcode::LoadArrayIndex).op(Opcode::Add);
        p.op(Opcode::StoreVar, sum);
        p.module.instructions[static_cast<std::size_t>(skip)].operand = p.next_index() - skip;
    });
    p.op(Opcode::Return).op(Opcode::Halt);
    unit(p, "b", [&] {
        p.op(Opcode::LoadVar, in).op(Opcode::RTrigCall, 0).op(Opcode::JumpIfFalse, 6);
        p.op(Opcode::LoadVar, count).op(Opcode::StoreVar, twice).op(Opcode::CallPou, g);
        p.op(Opcode::LoadVar, twice).op(Opcode::StoreVar, count);
    });
    unit(p, "g", [&] {
        p.op(Opcode::LoadVar, twice).op(Opcode::PushDint, 1).op(Opcode::Add);
        p.op(Opcode::StoreVar, twice);
    });
    return p;
}

// A division by zero inside the called body, at the fourth call of the scan.
Program guard_failing_in_callee() {
    Program p;
    const auto i = p.var("i", PlcValue::dint(0));
    const auto total = p.var("total", PlcValue::dint(0));
    const auto x = p.var("h.x", PlcValue::dint(0));
    const auto q = p.var("h.q", PlcValue::dint(0));
    const auto h = p.name("h");
    loop(p, i, 10, [&] {
        p.op(Opcode::LoadVar, i).op(Opcode::StoreVar, x).op(Opcode::CallPou, h);
        p.op(Opcode::LoadVar, total).op(Opcode::LoadVar, q).op(Opcode::Add);
        p.op(Opcode::StoreVar, total);
    });
    p.op(Opcode::Return).op(Opcode::Halt);
    unit(p, "h", [&] {
        p.op(Opcode::PushDint, 60).op(Opcode::LoadVar, x).op(Opcode::PushDint, 3);
        p.op(Opcode::Sub).op(Opcode::Div).op(Opcode::StoreVar, q);
    });
    return p;
}

// Calls outside loops, each followed by register code again: a loop of 1500 iterations whose
// element guard fails at every third (back to the register code where the loop ends), then
// z := 60 / (f(x) - 2), whose divisor is zero in the first scan only.
Program calls_between_loops() {
    Program p;
    const auto i = p.var("i", PlcValue::dint(0));
    const auto y = p.var("y", PlcValue::dint(1));
    const auto z = p.var("z", PlcValue::dint(0));
    const auto a = p.var("a", PlcValue::array({PlcValue::dint(2), PlcValue::dint(5)}));
    const auto x = p.var("f.x", PlcValue::dint(0));
    const auto out = p.var("f.out", PlcValue::dint(0));
    const auto f = p.name("f");
    p.op(Opcode::LoadVar, y).op(Opcode::PushDint, 7).op(Opcode::Modulo).op(Opcode::StoreVar, x);
    p.op(Opcode::CallPou, f);
    loop(p, i, 1500, [&] {
        p.op(Opcode::LoadVar, y).op(Opcode::LoadVar, out).op(Opcode::Add).op(Opcode::LoadVar, a);
        p.op(Opcode::LoadVar, i).op(Opcode::PushDint, 3).op(Opcode::Modulo);
        p.op(Opcode::LoadArrayIndex).op(Opcode::Add).op(Opcode::StoreVar, y);
    });
    p.op(Opcode::CallPou, f);
    p.op(Opcode::PushDint, 60).op(Opcode::LoadVar, out).op(Opcode::PushDint, 2).op(Opcode::Sub);
    p.op(Opcode::Div).op(Opcode::StoreVar, z).op(Opcode::Return).op(Opcode::Halt);
    unit(p, "f", [&] {
        p.op(Opcode::LoadVar, x).op(Opcode::PushDint, 3).op(Opcode::Mul).op(Opcode::PushDint, 1);
        p.op(Opcode::Sub).op(Opcode::StoreVar, out);
    });
    return p;
}

// Variables read where their values were copied from, until either side changes: in a loop,
// t := s; s := s + t; u := t * 2 (t is the old s); then d := i for an INT i into a DINT d,
// e := d + 40000 (DINT arithmetic), and a copy across a call that changes the source.
Program copies() {
    Program p;
    const auto k = p.var("k", PlcValue::dint(0));
    const auto s = p.var("s", PlcValue::dint(1));
    const auto t = p.var("t", PlcValue::dint(0));
    const auto u = p.var("u", PlcValue::dint(0));
    const auto i = p.var("i", PlcValue::int_(30000));
    const auto d = p.var("d", PlcValue::dint(0));
    const auto e = p.var("e", PlcValue::dint(0));
    const auto x = p.var("x", PlcValue::dint(0));
    loop(p, k, 10, [&] {
        p.op(Opcode::LoadVar, s).op(Opcode::StoreVar, t);
        p.op(Opcode::LoadVar, s).op(Opcode::LoadVar, t).op(Opcode::Add).op(Opcode::StoreVar, s);
        p.op(Opcode::LoadVar, t).op(Opcode::PushDint, 2).op(Opcode::Mul).op(Opcode::StoreVar, u);
    });
    p.op(Opcode::LoadVar, i).op(Opcode::StoreVar, d);
    p.op(Opcode::LoadVar, d).op(Opcode::PushDint, 40000).op(Opcode::Add).op(Opcode::StoreVar, e);
    p.op(Opcode::LoadVar, s).op(Opcode::StoreVar, x).op(Opcode::CallPou, p.name("f"));
    p.op(Opcode::LoadVar, x).op(Opcode::PushDint, 1).op(Opcode::Add).op(Opcode::StoreVar, x);
    p.op(Opcode::Return).op(Opcode::Halt);
    unit(p, "f", [&] { p.op(Opcode::PushDint, 5).op(Opcode::StoreVar, s); });
    return p;
}

// A unit that calls itself while n < 300 (its count kept across scans): the call stack fills
// up, and the next call fails. The unit lies before the program's code, so each call goes
// backward and counts for the watchdog, and each return forward.
Program recursion() {
    Program p;
    const auto n = p.var("n", PlcValue::dint(0));
    const auto r = p.name("r");
    p.op(Opcode::Jump, 12);
    unit(p, "r", [&] {
        p.op(Opcode::LoadVar, n).op(Opcode::PushDint, 1).op(Opcode::Add).op(Opcode::StoreVar, n);
        p.op(Opcode::LoadVar, n).op(Opcode::PushDint, 300).op(Opcode::Lt);
        p.op(Opcode::JumpIfFalse, 2).op(Opcode::CallPou, r);
    });
    p.op(Opcode::PushDint, 0).op(Opcode::StoreVar, n).op(Opcode::CallPou, r);
    p.op(Opcode::Return).op(Opcode::Halt);
    return p;
}

// RETURN in the middle of a unit, called by a unit; a call of an unknown unit does nothing.
Program early_returns() {
    Program p;
    const auto i = p.var("i", PlcValue::dint(0));
    const auto x = p.var("x", PlcValue::dint(0));
    const auto outer = p.name("outer");
    const auto inner = p.name("inner");
    const auto nobody = p.name("nobody");
    loop(p, i, 100, [&] { p.op(Opcode::CallPou, outer).op(Opcode::CallPou, nobody); });
    p.op(Opcode::Return).op(Opcode::Halt);
    unit(p, "outer", [&] {
        p.op(Opcode::CallPou, inner);
        p.op(Opcode::LoadVar, i).op(Opcode::PushDint, 2).op(Opcode::Modulo);
        p.op(Opcode::JumpIfFalse, 2).op(Opcode::Return);
        p.op(Opcode::LoadVar, x).op(Opcode::PushDint, 10).op(Opcode::Add).op(Opcode::StoreVar, x);
    });
    unit(p, "inner", [&] {
        p.op(Opcode::LoadVar, x).op(Opcode::PushDint, 1).op(Opcode::Add).op(Opcode::StoreVar, x);
    });
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    GuardsAndExits, RegisterCode,
    testing::Values(
        Case{"DivisionByZeroFailsInTheLoop",
             division_by_zero_in_loop,
             "fault Division by zero Dint(2) Int(-9)",
             {}},
        Case{
            "NumericQuirks", numeric_quirks, "Int(-22144) Real(NaN) Dint(16777217) Bool(true)", {}},
        Case{"LimitKeepsTheChosenKind", limits, "Real(5.0) Real(5.0) | stack Int(2)", {}},
        Case{"ElementsOutOfRange",
             [] { return elements_out_of_range(std::nullopt); },
             "Array([Dint(3), Dint(1)])",
             {}},
        Case{"ElementsOutOfRangeFault",
             [] { return elements_out_of_range("a [1..2]"); },
             "fault Array index 0 out of bounds for 'a' [1..2] Array([Dint(1), Dint(2)])",
             {}},
        Case{"ElementReadOutOfRangeFault",
             elements_read_out_of_range,
             "fault Array index 2 out of bounds for 'a' [0..1] Array([Dint(3), Dint(2)])",
             {}},
        Case{"RowsOutOfRange", [] { return rows_out_of_range(std::nullopt); }, "Dint(420)", {}},
        Case{"RowsOutOfRangeFault",
             [] { return rows_out_of_range("a [1..3, 1..4]"); },
             "fault Array index out of bounds for 'a' [1..3, 1..4] Array",
             {}},
        Case{"IndexPastItsRowFault",
             rows_checked_one_by_one,
             "fault Array index 5 out of bounds for 'a' [1..3, 1..4] Array",
             {}},
        Case{"ElementOfAnotherKind",
             element_of_another_kind,
             "Array([String(\"t\"), Int(2)]) Int(0)",
             {}},
        Case{"TextInLoop", text_in_loop, "Real(1124250.0)", {}},
        Case{"TextPastItsLimit",
             text_past_its_limit,
             "Dint(600000) | stack | calls | pc 7\nfault String too long",
             {}},
        Case{"TextsInPlace",
             texts_in_place,
             "(at most 1048576) Dint(30) Int(-100) Bool(true) Dint(400) String(\"1ab\") "
             "String(\"n29-100n29-100\") String(\"n29-100\")",
             {}},
        Case{"CopiesFollowTheirSources",
             copies,
             "Dint(5) Dint(512) Dint(1024) Int(30000) Dint(30000) Dint(70000) Dint(1025)",
             {}},
        Case{"KindsThatMerge", kinds_that_merge, "Bool(false) Real(4.5)", {}},
        Case{"VariableOfAnotherKind", variable_of_another_kind, "String(\"x\") Dint(1)", {}},
        Case{"LongLoop", long_loop, "| stack Dint(3000)", {}},
        Case{"LongLoopWithAForce", long_loop, "Dint(3000) Dint(2)", {"w"}},
        Case{"BlocksInRepeat", blocks_in_repeat, "Dint(2000)", {}},
        Case{"FunctionInLoop", function_in_loop, "Dint(11990000) Int(1999) Int(5996)", {}},
        Case{"FunctionInLoopWithAForce", function_in_loop, "Dint(2) Int(1999) Int(5996)", {"y"}},
        Case{"BlockInLoopWithAFailingGuardBetweenCalls",
             block_in_loop,
             "Real(2998.5) Bool(false) Dint(1500) Dint(1500)",
             {}},
        Case{"CallsBetweenLoops",
             calls_between_loops,
             "fault Division by zero Dint(1500) Dint(6501)",
             {}},
        Case{"GuardFailsInTheCalledBody",
             guard_failing_in_callee,
             "fault Division by zero Dint(3) Dint(-110)",
             {}},
        Case{"RecursionUntilTheCallStackIsFull",
             recursion,
             "fault Call stack overflow Dint(256) | stack | calls 15 10 10",
             {}},
        Case{"EarlyReturns", early_returns, "Dint(100) Dint(600)", {}}),
    [](const auto& info) { return info.param.name; });

// Each stop as "kind pc i calls;", for an endless loop run first by the watchdog and then by
// an interrupt.
std::string stops(const Program& p, bool registers) {
    const auto interrupt = std::make_shared<std::atomic<bool>>(false);
    const auto clock = std::make_shared<TickingClock>(1ms);
    Vm vm(p.module, clock);
    vm.set_interrupt(interrupt);
    if (!registers) vm.add_breakpoint(1u << 30);
    std::string text;
    for (const bool raised : {false, true}) {
        interrupt->store(raised);
        const auto result = vm.execute(raised ? clock->now() + 1h : Instant{3ms});
        text += std::to_string(static_cast<int>(result.error().kind)) + " " +
                std::to_string(vm.pc()) + " " +
                zq_plc_types::debug_string(*vm.memory().get_by_index(0)) + " calls";
        for (const std::uint32_t back : vm.call_stack()) text += " " + std::to_string(back);
        text += ";";
    }
    return text;
}

TEST(RegisterCode, WatchdogAndInterruptStopTheLoopWhereThePlainOneStops) {
    Program p;
    const auto i = p.var("i", PlcValue::dint(0));
    p.op(Opcode::LoadVar, i).op(Opcode::PushDint, 1).op(Opcode::Add).op(Opcode::StoreVar, i);
    p.op(Opcode::Jump, -4);
    EXPECT_EQ(stops(p, true), stops(p, false));
    const auto watchdog = std::to_string(static_cast<int>(Fault::Kind::Watchdog));
    const auto interrupted = std::to_string(static_cast<int>(Fault::Kind::Interrupted));
    EXPECT_EQ(stops(p, false),
              watchdog + " 4 Dint(4096) calls;" + interrupted + " 4 Dint(5120) calls;");
}

// The same loop in a unit that the program calls: the stop keeps the call in progress.
TEST(RegisterCode, WatchdogStopsInsideACalledUnitWhereThePlainOneStops) {
    Program p;
    const auto i = p.var("i", PlcValue::dint(0));
    p.op(Opcode::CallPou, p.name("spin")).op(Opcode::Return).op(Opcode::Halt);
    unit(p, "spin", [&] {
        p.op(Opcode::LoadVar, i).op(Opcode::PushDint, 1).op(Opcode::Add).op(Opcode::StoreVar, i);
        p.op(Opcode::Jump, -4);
    });
    EXPECT_EQ(stops(p, true), stops(p, false));
    EXPECT_NE(stops(p, false).find("7 Dint(4096) calls 1;"), std::string::npos) << stops(p, false);
}

}  // namespace
