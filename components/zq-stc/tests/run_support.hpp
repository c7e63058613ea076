#pragma once
// Compiled programs run scan by scan on the runtime, under a clock the test moves itself.

#include "test_support.hpp"

#include <zq_plc_runtime/clock.hpp>
#include <zq_plc_runtime/runtime.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zq_stc::testing {

class Plc {
  public:
    explicit Plc(const std::string& text) : Plc(compile(text)) {}

    explicit Plc(CompileOutput out) {
        EXPECT_TRUE(out.success) << (out.diagnostics.empty() ? std::string("no module")
                                                             : out.diagnostics.front().message);
        if (out.module) runtime_.emplace(10, 1000, std::move(*out.module), clock_);
    }

    void scan(int count = 1) {
        ASSERT_TRUE(runtime_);
        for (int i = 0; i < count; ++i) {
            auto stats = runtime_->execute_cycle();
            ASSERT_TRUE(stats) << stats.error();
        }
    }

    // "ok", or the error that ended the scan.
    std::string scan_outcome() {
        if (!runtime_) return "<no runtime>";
        auto stats = runtime_->execute_cycle();
        return stats ? "ok" : stats.error();
    }

    // Scans run on the stack code from now on, where they ran on the register code.
    void use_stack_code() {
        if (runtime_) runtime_->set_register_code(false);
    }

    void advance(std::chrono::milliseconds by) { clock_->advance(by); }

    // False: the scans run on the stack code alone.
    void set_register_code(bool enabled) {
        if (runtime_) runtime_->set_register_code(enabled);
    }

    void force(std::string_view name, zq_plc_types::PlcValue value) {
        ASSERT_TRUE(runtime_);
        auto forced = runtime_->force_variable(name, std::move(value));
        ASSERT_TRUE(forced) << forced.error();
    }
    void unforce(std::string_view name) { runtime_->unforce_variable(name); }

    // The display form of the first variable with that name, as the watch list shows it.
    std::string watch(std::string_view name) const {
        if (!runtime_) return "<no runtime>";
        for (const auto& record : runtime_->watch_variables()) {
            if (record.name == name) return record.display_value;
        }
        return "<no variable " + std::string(name) + ">";
    }

  private:
    std::shared_ptr<zq_plc_runtime::ManualClock> clock_ =
        std::make_shared<zq_plc_runtime::ManualClock>();
    std::optional<zq_plc_runtime::PlcRuntime> runtime_;
};

// Every variable as "name=display value" after each of `scans` scans (each 10 ms after the one
// before), on the register code or the stack code; a failed scan shows as its error text.
inline std::vector<std::vector<std::string>> watch_scans(const zq_plc_types::CompiledModule& module,
                                                         bool registers, int scans) {
    auto clock = std::make_shared<zq_plc_runtime::ManualClock>();
    zq_plc_runtime::PlcRuntime runtime(10, 1000, module, clock);
    runtime.set_register_code(registers);
    std::vector<std::vector<std::string>> seen;
    for (int i = 0; i < scans; ++i) {
        clock->advance(std::chrono::milliseconds(10));
        auto stats = runtime.execute_cycle();
        seen.emplace_back(1, stats ? "ok" : stats.error());
        for (const auto& record : runtime.watch_variables()) {
            seen.back().push_back(record.name + "=" + record.display_value);
        }
    }
    return seen;
}

}  // namespace zq_stc::testing
