// Counters and edge detectors: each case is a list of calls with the expected outputs.

#include "zq_plc_runtime/counter.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using zq_plc_runtime::counter::CounterInstance;
using zq_plc_runtime::counter::CounterOutputs;
using zq_plc_runtime::counter::detect_edge;
using zq_plc_runtime::counter::Edge;

// One row of a call table: the inputs of a count_up_down call and the Q and CV it must give. Rows
// run on one instance, so each depends on the count and inputs left by the row before.
struct UpDownCall {
    bool cu, cd, reset, load;
    std::int32_t pv;
    bool q;
    std::int32_t cv;
};

TEST(Counter, CountUpCountsRisingEdgesOnly) {
    CounterInstance c;
    // A fresh instance remembers CU as false, so a first call with CU true is already an edge.
    EXPECT_EQ(c.count_up(true, false, 3), (CounterOutputs{false, 1}));
    EXPECT_EQ(c.count_up(true, false, 3), (CounterOutputs{false, 1})) << "CU held adds nothing";
    EXPECT_EQ(c.count_up(false, false, 3), (CounterOutputs{false, 1}));
    EXPECT_EQ(c.count_up(true, false, 3), (CounterOutputs{false, 2}));
    // CU has to be seen low before it can count again. The next call then takes CV from 2 to 3,
    // which reaches PV and turns Q on.
    c.count_up(false, false, 3);
    EXPECT_EQ(c.count_up(true, false, 3), (CounterOutputs{true, 3}));
    EXPECT_EQ(c.pv, 3);
}

TEST(Counter, CountUpResetWinsEvenWithReachedPreset) {
    for (std::int32_t pv : {0, -5}) {
        CounterInstance c;
        c.count_up(true, false, pv);
        // After the first call CV is 1. Reset brings it to 0, and 0 >= 0 or 0 >= -5 would hold,
        // yet Q has to be false while reset is on.
        EXPECT_EQ(c.count_up(false, true, pv), (CounterOutputs{false, 0})) << pv;
        // CU seen during reset is remembered, so it is no edge afterwards.
        c.count_up(true, true, pv);
        // CV stays 0 as CU was already high; with reset gone, Q follows CV >= PV again and is true
        // for both presets.
        EXPECT_EQ(c.count_up(true, false, pv), (CounterOutputs{true, 0})) << pv;
    }
}

TEST(Counter, CountUpWrapsAtTheDintLimit) {
    CounterInstance c;
    c.cv = INT_MAX;
    EXPECT_EQ(c.count_up(true, false, 0).cv, INT_MIN);
}

TEST(Counter, CountDownLoadsAndGoesBelowZero) {
    CounterInstance c;
    // Counting down, Q means CV <= 0: it is off at 2 and 1, on at 0, and stays on at -1, since the
    // count does not stop at zero.
    EXPECT_EQ(c.count_down(false, true, 2), (CounterOutputs{false, 2}));
    EXPECT_EQ(c.count_down(true, false, 2), (CounterOutputs{false, 1}));
    c.count_down(false, false, 2);
    EXPECT_EQ(c.count_down(true, false, 2), (CounterOutputs{true, 0}));
    c.count_down(false, false, 2);
    EXPECT_EQ(c.count_down(true, false, 2), (CounterOutputs{true, -1}));
}

TEST(Counter, CountUpDownFollowsItsInputs) {
    // The third row lowers both inputs so that CD in the fourth is a new edge, 5 to 4. In the
    // fifth CD is still held, so only CU counts, 4 to 5.
    const std::vector<UpDownCall> calls = {
        {false, false, false, true, 5, true, 5},  // load: CV = PV, Q = CV >= PV
        {true, true, false, false, 5, true, 5},   // both edges cancel
        {false, false, false, false, 5, true, 5},
        {false, true, false, false, 5, false, 4},  // down edge
        {true, true, false, false, 5, true, 5},    // up edge only (CD held)
        {false, false, true, true, 5, false, 0},   // reset wins over load
    };
    CounterInstance c;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const UpDownCall& k = calls[i];
        EXPECT_EQ(c.count_up_down(k.cu, k.cd, k.reset, k.load, k.pv), (CounterOutputs{k.q, k.cv}))
            << "call " << i;
        // The remembered inputs follow every call, also those where load or reset decides the
        // count.
        EXPECT_EQ(c.prev_cu, k.cu);
        EXPECT_EQ(c.prev_cd, k.cd);
    }
}

TEST(Edge, RisingAndFallingFireOnTheirChangeOnly) {
    const std::vector<bool> clk = {true, true, false, false, true};
    const std::vector<bool> rising = {true, false, false, false, true};
    const std::vector<bool> falling = {false, false, true, false, false};
    // detect_edge overwrites the flag with the current level, so each direction needs its own.
    // With a shared flag the second call would compare the level with itself and miss the change.
    bool r = false;
    bool f = false;
    for (std::size_t i = 0; i < clk.size(); ++i) {
        EXPECT_EQ(detect_edge(r, clk[i], Edge::Rising), rising[i]) << i;
        EXPECT_EQ(detect_edge(f, clk[i], Edge::Falling), falling[i]) << i;
        EXPECT_EQ(r, clk[i]);
    }
}

}  // namespace
