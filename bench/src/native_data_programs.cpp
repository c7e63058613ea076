// The C++ twins of the programs over structured data and integer arrays.

#include "native_programs.hpp"

#include <array>
#include <cstdint>

namespace tandrel_bench {
namespace {

// A ring buffer that outlives the scan: records left queued at the end of one scan are popped by
// the next, so the checksum depends on the scans before it.
class FifoRecords final : public NativeProgram {
  public:
    double scan(std::int64_t) override {
        ++tick_;
        std::int32_t checksum = 0;
        for (std::int32_t i = 1; i <= 1000; ++i) {
            // Phases 0 to 3 push and 3 to 6 pop, so phase 3 does both, push first. In the first
            // scan i = 1 (phase 2) queues id 1 with level 8, then i = 2 (phase 3) queues its own
            // record and pops id 1, adding 1 * 3 + 8 = 11.
            const std::int32_t phase = (i + tick_) % 7;
            // A full buffer drops the new record. The count decides this, because head and tail
            // are equal both when the buffer is full and when it is empty.
            if (phase < 4 && count_ < size) {
                Reading& r = buf_[static_cast<std::size_t>(tail_)];
                r.id = i;
                r.level = static_cast<std::int16_t>((i * 7 + tick_) % 100);
                r.alarm = r.level > 80;
                tail_ = (tail_ + 1) % size;
                ++count_;
            }
            if (phase >= 3 && count_ > 0) {
                const Reading& r = buf_[static_cast<std::size_t>(head_)];
                checksum += r.id * 3 + r.level;
                if (r.alarm) ++alarms_;
                head_ = (head_ + 1) % size;
                --count_;
            }
        }
        return checksum;
    }

  private:
    struct Reading {
        std::int32_t id = 0;
        std::int16_t level = 0;
        bool alarm = false;
    };
    static constexpr std::int32_t size = 64;
    std::array<Reading, size> buf_{};
    std::int32_t head_ = 0, tail_ = 0, count_ = 0, alarms_ = 0, tick_ = 0;
};

class RecipeLookup final : public NativeProgram {
  public:
    RecipeLookup() {
        for (std::int32_t r = 1; r <= recipes; ++r) {
            for (std::int32_t s = 1; s <= steps; ++s) {
                Step& step = book_[static_cast<std::size_t>((r - 1) * steps + s - 1)];
                // Eight consecutive steps give each recipe every phase twice. The cast relies on
                // the enumerators keeping the values 0 to 3 in their declared order.
                step.phase = static_cast<Phase>((r + s) % 4);
                step.amount = static_cast<std::int16_t>((r * 13 + s * 7) % 50 + 1);
                step.minutes = static_cast<std::int16_t>((r + s * 3) % 9 + 1);
            }
        }
    }

    double scan(std::int64_t) override {
        ++tick_;
        std::int32_t water = 0, energy = 0, stirred = 0, drained = 0;
        for (std::int32_t order = 1; order <= 50; ++order) {
            // The remainder is a zero-based recipe and the product its first cell: order 1 in the
            // first scan gives 6 * 8 = 48, so the inner loop reads cells 48 to 55.
            const std::int32_t base = ((order * 5 + tick_) % recipes) * steps;
            for (std::int32_t s = 0; s < steps; ++s) {
                const Step& step = book_[static_cast<std::size_t>(base + s)];
                switch (step.phase) {
                    case Phase::fill:
                        water += step.amount;
                        break;
                    case Phase::heat:
                        energy += step.amount * step.minutes;
                        break;
                    case Phase::mix:
                        stirred += step.minutes;
                        break;
                    case Phase::drain:
                        drained += step.amount;
                        break;
                }
            }
        }
        return water * 2 + energy + stirred * 5 + drained;
    }

  private:
    enum class Phase : std::uint8_t { fill, heat, mix, drain };
    struct Step {
        Phase phase = Phase::fill;
        std::int16_t amount = 0;
        std::int16_t minutes = 0;
    };
    static constexpr std::int32_t recipes = 12;
    static constexpr std::int32_t steps = 8;
    std::array<Step, recipes * steps> book_{};
    std::int32_t tick_ = 0;
};

class IntArrays final : public NativeProgram {
  public:
    double scan(std::int64_t) override {
        ++tick_;
        std::int32_t total = 0;
        for (std::int32_t i = 0; i < 4000; ++i) {
            const std::int32_t x = (i * 31 + tick_ * 17) % 1000;
            const auto k = static_cast<std::size_t>(x % 256);
            // The remainder keeps each cell below 65536, which also keeps the sum of 4000
            // additions within 32 bits.
            cells_[k] = (cells_[k] + x) % 65536;
            // The product is taken before the mask, which keeps bits 4 to 11. For x = 17, 1241
            // becomes 1232.
            const auto w = static_cast<std::uint16_t>(x * 73 & 0x0FF0);
            // Toggled before it is read below: with x = 17 in the first scan, word 4 goes from 0
            // to 1232 and total gains 17 + 1232 = 1249.
            flags_[k / 4] ^= w;
            total += cells_[k] + (w & flags_[k / 4]);
        }
        return total;
    }

  private:
    std::array<std::int32_t, 256> cells_{};
    std::array<std::uint16_t, 64> flags_{};
    std::int32_t tick_ = 0;
};

}  // namespace

std::unique_ptr<NativeProgram> make_native_fifo_records() {
    return std::make_unique<FifoRecords>();
}

std::unique_ptr<NativeProgram> make_native_recipe_lookup() {
    return std::make_unique<RecipeLookup>();
}

std::unique_ptr<NativeProgram> make_native_int_arrays() {
    return std::make_unique<IntArrays>();
}

}  // namespace tandrel_bench
