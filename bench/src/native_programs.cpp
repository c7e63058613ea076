#include "native_programs.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>

namespace tandrel_bench {
namespace {

class IntLogic final : public NativeProgram {
  public:
    double scan(std::int64_t) override {
        acc_ = 0;
        evens_ = 0;
        for (std::int32_t i = 1; i <= 4000; ++i) {
            x_ = (x_ * 1103 + 12345) % 65536;
            if (x_ % 2 == 0 && !flag_) ++evens_;
            flag_ = (x_ > 32768) != flag_;
            acc_ = acc_ + x_ / 7 - i;
        }
        return acc_;
    }

  private:
    std::int32_t x_ = 12345;
    std::int32_t acc_ = 0;
    std::int32_t evens_ = 0;
    bool flag_ = false;
};

class RealMath final : public NativeProgram {
  public:
    double scan(std::int64_t) override {
        sum_ = 0.0f;
        for (std::int32_t i = 1; i <= 500; ++i) {
            const float x = static_cast<float>(i) * 0.01f;
            const float y = std::sqrt(x) + std::sin(x) * std::cos(x) - std::abs(x - 2.5f) +
                            std::exp(-x) + std::log(x + 1.0f);
            sum_ += y;
        }
        return sum_;
    }

  private:
    float sum_ = 0.0f;
};

class BubbleSort final : public NativeProgram {
  public:
    double scan(std::int64_t) override {
        for (auto& item : data_) {
            seed_ = (seed_ * 1103 + 12345) % 32768;
            item = seed_;
        }
        for (std::size_t i = 1; i < data_.size(); ++i) {
            bool swapped = false;
            for (std::size_t j = 0; j + i < data_.size(); ++j) {
                if (data_[j] > data_[j + 1]) {
                    std::swap(data_[j], data_[j + 1]);
                    swapped = true;
                }
            }
            if (!swapped) break;
        }
        return data_.front() + data_.back();
    }

  private:
    std::array<std::int32_t, 200> data_{};
    std::int32_t seed_ = 1;
};

// The three standard blocks, emulated as simply as their Lua twins.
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

class FunctionBlocks final : public NativeProgram {
  public:
    double scan(std::int64_t now_ms) override {
        ++tick_;
        std::int32_t running = 0;
        std::int32_t total = 0;
        for (std::int32_t i = 1; i <= 100; ++i) {
            RisingEdge& edge = edges_[i - 1];
            UpCounter& counter = counters_[i - 1];
            OnDelay& delay = delays_[i - 1];
            edge((tick_ + i) % 4 < 2);
            counter(edge.q, counter.q, 50);
            delay((tick_ + i) % 16 < 12, 2, now_ms);
            if (delay.q) ++running;
            total += counter.cv;
        }
        return total;
    }

  private:
    std::array<OnDelay, 100> delays_{};
    std::array<UpCounter, 100> counters_{};
    std::array<RisingEdge, 100> edges_{};
    std::int32_t tick_ = 0;
};

template <typename Program>
std::unique_ptr<NativeProgram> make() {
    return std::make_unique<Program>();
}

}  // namespace

std::unique_ptr<NativeProgram> make_native_program(std::string_view name) {
    using Factory = std::unique_ptr<NativeProgram> (*)();
    static constexpr std::array<std::pair<std::string_view, Factory>, 5> factories{{
        {"int_logic", make<IntLogic>},
        {"real_math", make<RealMath>},
        {"bubble_sort", make<BubbleSort>},
        {"state_machine", make_native_state_machine},
        {"function_blocks", make<FunctionBlocks>},
    }};
    for (const auto& [known, factory] : factories) {
        if (known == name) return factory();
    }
    return nullptr;
}

}  // namespace tandrel_bench
