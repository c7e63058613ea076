#pragma once
// A Structured Text program compiled by our compiler and run scan by scan on our runtime.
//
//   auto program = StProgram::from_file(path);   // or an error text with the first diagnostic
//   program->scan();                             // one execute_cycle
//   program->set_register_code(false);           // scans on the stack code from now on
//   double acc = program->number("acc");

#include <zq_plc_runtime/clock.hpp>
#include <zq_plc_runtime/runtime.hpp>
#include <zq_stc/compile.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel_bench {

std::expected<std::string, std::string> read_text(const std::filesystem::path& path);

class StProgram {
  public:
    static std::expected<StProgram, std::string> from_source(
        std::string_view source,
        std::shared_ptr<const zq_plc_runtime::Clock> clock = zq_plc_runtime::steady_clock());
    // <name>.st and, when there is a folder <name>/, the units in its .st files, linked.
    static std::expected<StProgram, std::string> from_file(
        const std::filesystem::path& path,
        std::shared_ptr<const zq_plc_runtime::Clock> clock = zq_plc_runtime::steady_clock());

    std::expected<void, std::string> scan();
    // On (the default): scans outside debugging run the register code; off: the stack code.
    void set_register_code(bool enabled) { runtime_->set_register_code(enabled); }
    // A scalar variable as a number (TRUE is 1); nothing when there is no such scalar.
    std::optional<double> number(std::string_view name) const;

  private:
    // The compiler's module, or its first diagnostic.
    static std::expected<StProgram, std::string> from_output(
        zq_stc::CompileOutput out, std::shared_ptr<const zq_plc_runtime::Clock> clock);

    explicit StProgram(std::unique_ptr<zq_plc_runtime::PlcRuntime> runtime)
        : runtime_(std::move(runtime)) {}

    std::unique_ptr<zq_plc_runtime::PlcRuntime> runtime_;
};

}  // namespace tandrel_bench
