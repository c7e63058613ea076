#pragma once
// The standard blocks as the C++ twins emulate them, as simply as their Lua twins: times in
// milliseconds, taken once per scan.

#include <cstdint>
#include <optional>

namespace tandrel_bench {

struct OnDelay {
    std::optional<std::int64_t> start;
    std::int64_t et = 0;
    bool q = false;

    void operator()(bool in, std::int64_t pt, std::int64_t now) {
        if (!in) {
            start.reset();
            et = 0;
            q = false;
            return;
        }
        if (!start) start = now;
        et = now - *start;
        q = et >= pt;
    }
};

// Before the first falling edge there is nothing to time, so Q stays as it is.
struct OffDelay {
    std::optional<std::int64_t> start;
    bool q = false;
    bool prev = false;

    void operator()(bool in, std::int64_t pt, std::int64_t now) {
        if (in) {
            q = true;
            start.reset();
        } else {
            if (prev) start = now;
            if (start && now - *start >= pt) q = false;
        }
        prev = in;
    }
};

struct UpCounter {
    std::int32_t cv = 0;
    bool q = false;
    bool prev = false;

    void operator()(bool cu, bool reset, std::int32_t pv) {
        if (reset) {
            cv = 0;
            q = false;
        } else {
            if (cu && !prev) ++cv;
            q = cv >= pv;
        }
        prev = cu;
    }
};

struct RisingEdge {
    bool prev = false;
    bool q = false;

    void operator()(bool clk) {
        q = clk && !prev;
        prev = clk;
    }
};

}  // namespace tandrel_bench
