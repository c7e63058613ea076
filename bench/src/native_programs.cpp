/*
 * Runs small workloads in plain C++ and hands them out by name. The lookup at the end walks a
 * table of names and factories, and each factory builds a fresh object behind the common
 * interface. An object's members carry over from one scan to the next, so a result depends on how
 * many scans came before as well as on the time passed in. Twins must therefore start fresh and be
 * scanned in step to be comparable. Only the workloads with timers read the time argument.
 */
#include "native_programs.hpp"

#include "native_blocks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace tandrel_bench {
namespace {

class IntLogic final : public NativeProgram {
  public:
    double scan(std::int64_t) override {
        // The sums restart with each scan, while x_ and flag_ carry on from the last one.
        acc_ = 0;
        evens_ = 0;
        for (std::int32_t i = 1; i <= 4000; ++i) {
            // x_ stays below 65536, so the product is at most about 72 million and fits 32 bits.
            // The first value is 12345 * 1104 % 65536 = 62928.
            x_ = (x_ * 1103 + 12345) % 65536;
            if (x_ % 2 == 0 && !flag_) ++evens_;
            // On booleans != is an exclusive or: the flag flips when x_ is above 32768 and holds
            // otherwise. The even test above sees the flag of the previous step.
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
            // x runs from 0.01 to 5, which keeps the square root and logarithm in their domain.
            // Float arguments select the float overloads, so the sum is single precision
            // throughout.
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
            // The seed is not reset, so each scan sorts new data; the first item ever is 1103 +
            // 12345 = 13448.
            seed_ = (seed_ * 1103 + 12345) % 32768;
            item = seed_;
        }
        for (std::size_t i = 1; i < data_.size(); ++i) {
            bool swapped = false;
            // After pass i the largest i items are in place at the end, so the range shrinks.
            // Writing j + i also avoids a subtraction on an unsigned size.
            for (std::size_t j = 0; j + i < data_.size(); ++j) {
                if (data_[j] > data_[j + 1]) {
                    std::swap(data_[j], data_[j + 1]);
                    swapped = true;
                }
            }
            if (!swapped) break;
        }
        // Once sorted, these are the smallest and the largest item.
        return data_.front() + data_.back();
    }

  private:
    std::array<std::int32_t, 200> data_{};
    std::int32_t seed_ = 1;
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
            // counter.q is read before the call, so it is the previous scan's output. The scan
            // that reaches 50 still adds 50 to the total, and the next one resets the counter. No
            // pulse is lost there, since an edge is never reported in two consecutive scans.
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

class PidLoop final : public NativeProgram {
  public:
    double scan(std::int64_t) override {
        ++tick_;
        const float setpoint = tick_ % 10 < 5 ? 50.0f : 80.0f;
        float iae = 0.0f;
        for (int k = 1; k <= 1000; ++k) {
            const float error = setpoint - pv_;
            // The clamp stops the integral from growing without limit while the output is
            // saturated.
            integral_ = std::clamp(integral_ + ki * error * dt, -100.0f, 100.0f);
            const float derivative = (error - prev_error_) / dt;
            // In the very first step the error is 30 and its derivative 3000, so the sum 72 + 0.18
            // + 150 is cut to 100 and pv_ moves from 20 to 21.6.
            const float out = std::clamp(kp * error + integral_ + kd * derivative, 0.0f, 100.0f);
            prev_error_ = error;
            pv_ = pv_ + (out - pv_) * 0.02f;
            iae = iae + std::abs(error) * dt;
        }
        return iae;
    }

  private:
    static constexpr float kp = 2.4f;
    static constexpr float ki = 0.6f;
    static constexpr float kd = 0.05f;
    static constexpr float dt = 0.01f;
    float pv_ = 20.0f;
    float integral_ = 0.0f;
    float prev_error_ = 0.0f;
    std::int32_t tick_ = 0;
};

class MatrixProduct final : public NativeProgram {
  public:
    double scan(std::int64_t) override {
        tick_ = static_cast<std::int16_t>((tick_ + 1) % 1000);
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= n; ++j) {
                // The entries are multiples of 0.25 from 0 to 2 here and whole numbers from -3 to
                // 3 below, small enough that the float sums are exact.
                a_[i - 1][j - 1] = static_cast<float>((2 * i + j + tick_) % 9) * 0.25f;
                b_[i - 1][j - 1] = static_cast<float>((i * j + 3 * j + tick_) % 7) - 3.0f;
            }
        }
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                float s = 0.0f;
                for (int k = 0; k < n; ++k) s = s + a_[i][k] * b_[k][j];
                c_[i][j] = s;
            }
        }
        float trace = 0.0f;
        for (int i = 0; i < n; ++i) trace = trace + c_[i][i];
        return trace;
    }

  private:
    static constexpr int n = 20;
    using Matrix = std::array<std::array<float, n>, n>;
    Matrix a_{};
    Matrix b_{};
    Matrix c_{};
    std::int16_t tick_ = 0;
};

class BoolToggle final : public NativeProgram {
  public:
    double scan(std::int64_t) override {
        ++tick_;
        std::int32_t lit = 0;
        for (std::int32_t i = 1; i <= 2000; ++i) {
            bool& lamp = lamps_[i - 1];
            // Each lamp flips on every third scan, a third of them at a time.
            if ((i + tick_) % 3 == 0) lamp = !lamp;
            if (lamp) ++lit;
        }
        return lit;
    }

  private:
    std::array<bool, 2000> lamps_{};
    std::int32_t tick_ = 0;
};

class StringBuilding final : public NativeProgram {
  public:
    double scan(std::int64_t) override {
        ++tick_;
        std::int32_t chars = 0;
        for (std::int32_t i = 1; i <= 50; ++i) {
            // In the first scan motor 1 gets 37 + 101 = 138, and its line has 17 characters.
            const std::int32_t speed = (tick_ * 37 + i * 101) % 1500;
            std::string line = "Motor " + std::to_string(i) + " speed " + std::to_string(speed);
            if (speed > 1200) line += " HIGH";
            chars += static_cast<std::int32_t>(line.size());
        }
        return chars;
    }

  private:
    std::int32_t tick_ = 0;
};

class Timers final : public NativeProgram {
  public:
    double scan(std::int64_t now_ms) override {
        ++tick_;
        std::int32_t outputs_on = 0;
        for (std::int32_t i = 1; i <= 50; ++i) {
            const bool sensor = (tick_ + i) % 8 < 3;
            OnDelay& start = starts_[i - 1];
            OffDelay& runon = runons_[i - 1];
            // Both blocks get the same sensor, on for 3 scans of 8, so one motor can add 0, 1 or 2
            // to the result.
            start(sensor, 2, now_ms);
            runon(sensor, 3, now_ms);
            if (start.q) ++outputs_on;
            if (runon.q) ++outputs_on;
        }
        return outputs_on;
    }

  private:
    std::array<OnDelay, 50> starts_{};
    std::array<OffDelay, 50> runons_{};
    std::int32_t tick_ = 0;
};

class UnitCalls final : public NativeProgram {
  public:
    double scan(std::int64_t) override {
        ++tick_;
        float total = 0.0f;
        for (std::int32_t i = 1; i <= 2000; ++i) {
            const std::int32_t raw = (i * 37 + tick_) % 4096;
            total = total + smooth(scale(raw, -10.0f, 10.0f), 0.25f);
        }
        return total;
    }

  private:
    static float scale(std::int32_t raw, float low, float high) {
        return low + (high - low) * static_cast<float>(raw) / 4095.0f;
    }
    float smooth(float x, float alpha) {
        // The filter state is shared by all calls and kept between scans, so call order matters.
        // An input of -10 from a state of 0 gives -2.5.
        y_ = y_ + alpha * (x - y_);
        return y_;
    }

    float y_ = 0.0f;
    std::int32_t tick_ = 0;
};

// Gives every class here a factory of one signature, so that it can sit in the table beside the
// factories defined in other files.
template <typename Program>
std::unique_ptr<NativeProgram> make() {
    return std::make_unique<Program>();
}

}  // namespace

std::unique_ptr<NativeProgram> make_native_program(std::string_view name) {
    using Factory = std::unique_ptr<NativeProgram> (*)();
    static constexpr std::array<std::pair<std::string_view, Factory>, 14> factories{{
        {"int_logic", make<IntLogic>},
        {"real_math", make<RealMath>},
        {"bubble_sort", make<BubbleSort>},
        {"state_machine", make_native_state_machine},
        {"function_blocks", make<FunctionBlocks>},
        {"pid_loop", make<PidLoop>},
        {"matrix_product", make<MatrixProduct>},
        {"bool_toggle", make<BoolToggle>},
        {"string_building", make<StringBuilding>},
        {"timers", make<Timers>},
        {"unit_calls", make<UnitCalls>},
        {"fifo_records", make_native_fifo_records},
        {"recipe_lookup", make_native_recipe_lookup},
        {"int_arrays", make_native_int_arrays},
    }};
    for (const auto& [known, factory] : factories) {
        if (known == name) return factory();
    }
    return nullptr;
}

}  // namespace tandrel_bench
