/*
 * Compiles Structured Text into a module and wraps it in a runtime that the benchmarks step one
 * scan at a time. Both factories end in from_output, which either moves the module into a new
 * runtime or turns the first diagnostic into an error text. Failures travel as std::expected
 * values, so callers must check the result before they scan or read variables.
 */
#include "st_program.hpp"

#include <fmt/format.h>
#include <zq_stc/compile.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace tandrel_bench {
namespace {

using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

// Long enough that no benchmark program trips the watchdog, even under a sanitizer.
constexpr std::uint64_t watchdog_ms = 60'000;

// Widens the scalar kinds to double so that one check value can be compared across engines. Kinds
// not listed, such as arrays or strings, give nothing.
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

// The files of the units that <name>.st calls: <name>/*.st, in name order.
std::vector<std::filesystem::path> unit_files(const std::filesystem::path& program) {
    std::vector<std::filesystem::path> units;
    // Dropping the extension gives the folder: programs/unit_calls.st looks in
    // programs/unit_calls.
    const std::filesystem::path folder = std::filesystem::path(program).replace_extension();
    std::error_code error;
    // With the error code passed in, a missing folder yields an empty range instead of an
    // exception, so a program without units simply gets an empty list.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".st") units.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps the order of files given to the compiler the
    // same on every machine.
    std::sort(units.begin(), units.end());
    return units;
}

}  // namespace

std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are on disk, without line ending translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("cannot read {}", path.string()));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::expected<StProgram, std::string> StProgram::from_output(
    zq_stc::CompileOutput out, std::shared_ptr<const zq_plc_runtime::Clock> clock) {
    if (!out.module) {
        // Guards the call to front() below, which is undefined on an empty list.
        if (out.diagnostics.empty()) return std::unexpected("no module and no diagnostic");
        const zq_stc::Diagnostic& first = out.diagnostics.front();
        return std::unexpected(fmt::format("line {}: {}", first.line, first.message));
    }
    // The module is moved out, so the compile output must not be used for it afterwards.
    return StProgram(std::make_unique<zq_plc_runtime::PlcRuntime>(
        1, watchdog_ms, std::move(*out.module), std::move(clock)));
}

std::expected<StProgram, std::string> StProgram::from_source(
    std::string_view source, std::shared_ptr<const zq_plc_runtime::Clock> clock) {
    return from_output(zq_stc::compile(source), std::move(clock));
}

std::expected<StProgram, std::string> StProgram::from_file(
    const std::filesystem::path& path, std::shared_ptr<const zq_plc_runtime::Clock> clock) {
    std::vector<std::filesystem::path> paths = unit_files(path);
    paths.insert(paths.begin(), path);  // the program first
    std::vector<zq_stc::NamedSource> files;
    for (const auto& file : paths) {
        auto text = read_text(file);
        // One unreadable file fails the whole load; the text from read_text already names the
        // path.
        if (!text) return std::unexpected(text.error());
        files.push_back({file.filename().string(), std::move(*text)});
    }
    // A lone file takes the plain compile path; with units present, all files are compiled
    // together as a project.
    auto program = files.size() == 1 ? from_output(zq_stc::compile(files.front().text), clock)
                                     : from_output(zq_stc::compile_project(files), clock);
    if (!program) {
        return std::unexpected(fmt::format("{}: {}", path.filename().string(), program.error()));
    }
    return program;
}

std::expected<void, std::string> StProgram::scan() {
    auto stats = runtime_->execute_cycle();
    // The cycle's statistics are dropped; only success or the error text reaches the caller.
    if (!stats) return std::unexpected(stats.error());
    return {};
}

std::optional<double> StProgram::number(std::string_view name) const {
    // Takes a snapshot of the variables and searches it linearly on each call, so it belongs
    // outside timed loops. The name must match exactly.
    for (const auto& [slot, value] : runtime_->snapshot_variables()) {
        if (slot == name) return scalar_number(value);
    }
    return std::nullopt;
}

}  // namespace tandrel_bench
