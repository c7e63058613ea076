#include "st_program.hpp"

#include <fmt/format.h>
#include <zq_stc/compile.hpp>

#include <fstream>
#include <sstream>

namespace tandrel_bench {
namespace {

using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

// Long enough that no benchmark program trips the watchdog, even under a sanitizer.
constexpr std::uint64_t watchdog_ms = 60'000;

std::optional<double> scalar_number(const PlcValue& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return value.as_bool() ? 1.0 : 0.0;
        case ValueKind::Byte:
            return value.as_byte();
        case ValueKind::Int:
            return value.as_int();
        case ValueKind::Dint:
            return value.as_dint();
        case ValueKind::Real:
            return value.as_real();
        case ValueKind::Time:
            return value.as_time();
        case ValueKind::Word:
            return value.as_word();
        case ValueKind::Dword:
            return value.as_dword();
        default:
            return std::nullopt;
    }
}

}  // namespace

std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("cannot read {}", path.string()));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::expected<StProgram, std::string> StProgram::from_source(
    std::string_view source, std::shared_ptr<const zq_plc_runtime::Clock> clock) {
    zq_stc::CompileOutput out = zq_stc::compile(source);
    if (!out.module) {
        if (out.diagnostics.empty()) return std::unexpected("no module and no diagnostic");
        const zq_stc::Diagnostic& first = out.diagnostics.front();
        return std::unexpected(fmt::format("line {}: {}", first.line, first.message));
    }
    return StProgram(std::make_unique<zq_plc_runtime::PlcRuntime>(
        1, watchdog_ms, std::move(*out.module), std::move(clock)));
}

std::expected<StProgram, std::string> StProgram::from_file(
    const std::filesystem::path& path, std::shared_ptr<const zq_plc_runtime::Clock> clock) {
    auto text = read_text(path);
    if (!text) return std::unexpected(text.error());
    auto program = from_source(*text, std::move(clock));
    if (!program) {
        return std::unexpected(fmt::format("{}: {}", path.filename().string(), program.error()));
    }
    return program;
}

std::expected<void, std::string> StProgram::scan() {
    auto stats = runtime_->execute_cycle();
    if (!stats) return std::unexpected(stats.error());
    return {};
}

std::optional<double> StProgram::number(std::string_view name) const {
    for (const auto& [slot, value] : runtime_->snapshot_variables()) {
        if (slot == name) return scalar_number(value);
    }
    return std::nullopt;
}

}  // namespace tandrel_bench
