/*
 * Builds each registered name in one place; read-back matches names as text, and instructions.cpp
 * accepts only dumps whose name starts with scan/.
 */
#include "benchmark_names.hpp"

#include <fmt/format.h>

namespace tandrel_bench {

std::string scan_benchmark_name(std::string_view program, const EngineName& engine) {
    return fmt::format("scan/{}/{}", program, engine.key);
}

std::string sample_benchmark_name(std::string_view id) {
    return fmt::format("sample/{}/ours", id);
}

std::string compile_benchmark_name() {
    return fmt::format("compile/{}", compile_lines);
}

}  // namespace tandrel_bench
