// Timers under a driven clock: each case is a list of calls at given times.

#include "zq_plc_runtime/timer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zq_plc_runtime::Instant;
using zq_plc_runtime::timer::TimerInstance;
using zq_plc_runtime::timer::TimerKind;
using zq_plc_runtime::timer::TimerOutputs;

// One call of a timer: the time and IN it is given, then the Q and the ET in milliseconds it must
// answer with.
struct Call {
    std::chrono::milliseconds at;
    bool in;
    bool q;
    std::int32_t et;
};

// A timer kind, a preset in milliseconds and the calls made in order on one instance, so each row
// builds on the state left by those before it.
struct TimerCase {
    const char* name;
    TimerKind kind;
    std::int32_t pt;
    std::vector<Call> calls;
    // Lets a failure message show the name of the case, where GoogleTest would otherwise print the
    // bytes of the struct.
    friend void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }
};

class TimerCases : public testing::TestWithParam<TimerCase> {};

TEST_P(TimerCases, OutputsFollowTheCalls) {
    const TimerCase& c = GetParam();
    TimerInstance timer;
    timer.kind = c.kind;
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
        const Call& call = c.calls[i];
        // The time is an argument and no clock is read, so the cases run without waiting. The
        // preset is handed in again with each call.
        const TimerOutputs out = timer.execute(call.in, c.pt, Instant{call.at});
        EXPECT_EQ(out, (TimerOutputs{call.q, call.et}))
            << "call " << i << " at " << call.at.count();
        // The instance must keep the outputs, the preset and the last IN as well, since the next
        // call finds its edge by comparing with prev_in.
        EXPECT_EQ(timer.q, out.q);
        EXPECT_EQ(timer.et, out.et);
        EXPECT_EQ(timer.pt, c.pt);
        EXPECT_EQ(timer.prev_in, call.in);
    }
}

// TOF falls at 10 ms, so at 260 ms ET is 250, past the preset of 200: Q goes off while ET runs on
// to 390. A finished TP pulse freezes ET instead, at 1100 in the first case. When the edge at 200
// ms restarts the pulse, ET is 900 at 1100 ms and the pulse ends at 1200. The lambda turns case
// names into test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Timers, TimerCases,
    testing::Values(
        // ET is not held at PT and drops to 0 with IN.
        TimerCase{"TonDelaysAndKeepsCounting",
                  TimerKind::Ton,
                  500,
                  {{0ms, true, false, 0},
                   {499ms, true, false, 499},
                   {600ms, true, true, 600},
                   {700ms, false, false, 0},
                   {800ms, true, false, 0}}},
        TimerCase{"TonWithZeroPresetIsAtOnceTrue", TimerKind::Ton, 0, {{5ms, true, true, 0}}},
        TimerCase{"TonWithNegativePresetIsAtOnceTrue", TimerKind::Ton, -10, {{5ms, true, true, 0}}},
        TimerCase{"TofHoldsAfterTheFallingEdge",
                  TimerKind::Tof,
                  200,
                  {{0ms, true, true, 0},
                   {10ms, false, true, 0},
                   {100ms, false, true, 90},
                   {260ms, false, false, 250},
                   {400ms, false, false, 390},
                   {410ms, true, true, 0}}},
        TimerCase{"TofNeverOnStaysOff",
                  TimerKind::Tof,
                  200,
                  {{0ms, false, false, 0}, {1000ms, false, false, 0}}},
        TimerCase{"TpPulseIgnoresInFalling",
                  TimerKind::Tp,
                  1000,
                  {{0ms, true, true, 0},
                   {100ms, false, true, 100},
                   {1100ms, false, false, 1100},
                   {1500ms, false, false, 1100},
                   {1600ms, true, true, 0}}},
        TimerCase{"TpRisingEdgeRestartsARunningPulse",
                  TimerKind::Tp,
                  1000,
                  {{0ms, true, true, 0},
                   {100ms, false, true, 100},
                   {200ms, true, true, 0},
                   {1100ms, true, true, 900},
                   {1200ms, true, false, 1000}}},
        TimerCase{"TpHeldInputGivesOnePulse",
                  TimerKind::Tp,
                  100,
                  {{0ms, true, true, 0}, {150ms, true, false, 150}, {300ms, true, false, 150}}}),
    [](const auto& info) { return info.param.name; });

TEST(Timer, ElapsedTimeSaturatesInsteadOfWrapping) {
    TimerInstance timer;
    timer.execute(true, 1000, Instant{0ms});
    // Thirty days are 2592000000 ms, more than the 2147483647 that ET can hold. A wrapped value
    // would be negative, below the preset, so Q is checked as well.
    const auto thirty_days = std::chrono::hours(24 * 30);
    const TimerOutputs out = timer.execute(true, 1000, Instant{thirty_days});
    EXPECT_EQ(out.et, INT_MAX);
    EXPECT_TRUE(out.q);
}

TEST(Timer, KindCanChangeBetweenCalls) {
    TimerInstance timer;
    timer.kind = TimerKind::Ton;
    EXPECT_FALSE(timer.execute(true, 100, Instant{0ms}).q);
    // The kind is looked at in each call, not fixed at the start. As TOF the same instance gives Q
    // at once with IN on, although as TON it had run only 10 of its 100 ms.
    timer.kind = TimerKind::Tof;
    EXPECT_TRUE(timer.execute(true, 100, Instant{10ms}).q);
}

}  // namespace
