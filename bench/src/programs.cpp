/*
 * Joins names onto directories fixed at build time: programs come from the source tree, samples
 * from the build tree.
 */
#include "programs.hpp"

#include <string>

namespace tandrel_bench {

std::filesystem::path program_path(std::string_view name, std::string_view extension) {
    return std::filesystem::path(TANDREL_SOURCE_DIR) / "bench" / "programs" /
           (std::string(name) + std::string(extension));
}

std::filesystem::path luajit_twin_path(std::string_view name) {
    std::filesystem::path own = program_path(name, ".luajit.lua");
    // Only the LuaJIT file is checked; the fallback path is returned even when absent.
    return std::filesystem::exists(own) ? own : program_path(name, ".lua");
}

std::filesystem::path sample_path(std::string_view id) {
    return std::filesystem::path(TANDREL_BINARY_DIR) / "samples" / (std::string(id) + ".st");
}

}  // namespace tandrel_bench
